#include "support/crash_dump_win.h"

namespace kesto {

bool StartCrashDumpWatcher() { return false; }

void StopCrashDumpWatcher() {}

void RequestCrashDump(std::uint32_t, EXCEPTION_POINTERS*) {}

bool CaptureCallStackText(ncnstring& text) {
  text.clear();
  return false;
}

void InstallStructuredExceptionTranslator(bool) {}

void InstallPureCallHandler() {}

void InstallTerminateHandler() {}

}  // namespace kesto
