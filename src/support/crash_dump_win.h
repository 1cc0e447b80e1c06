#pragma once

// Crash-dump reporting: the watcher that starts the dump tool for a fatal failure, the translator
// of hardware exceptions, and call-stack texts for diagnostics.
//
// This build does not carry the dump tool integration yet: starting the watcher reports that it
// did not start, requests are not served, no call stack is captured and no handler is installed.
// Callers already go through these functions, so the integration changes no caller.

#include <windows.h>

#include <cstdint>

#include "support/nc_string.h"

namespace kesto {

// Reason codes of dump requests.
inline constexpr std::uint32_t kCrashReasonUnhandledStructuredException = 101;
inline constexpr std::uint32_t kCrashReasonEnsureAbort = 107;

// True when the watcher runs.
bool StartCrashDumpWatcher();
void StopCrashDumpWatcher();
void RequestCrashDump(std::uint32_t reason, EXCEPTION_POINTERS* exceptionPointers);

// The current thread's call stack as text; false when none could be captured.
bool CaptureCallStackText(ncnstring& text);

void InstallStructuredExceptionTranslator(bool withAbortMessage);
void InstallPureCallHandler();
void InstallTerminateHandler();

}  // namespace kesto
