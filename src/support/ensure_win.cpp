/*
 * Both endings of a failed check first break into a debugger if one wants attention. The throwing
 * one collects its details as narrow text and converts them to UTF-16 only at the end, for the
 * exception; the aborting one requests a crash dump, shows a message, stops the dump watcher and
 * exits.
 */
#include <windows.h>

#include "support/abort_message_win.h"
#include "support/crash_dump_win.h"
#include "support/debugger_win.h"
#include "support/ensure.h"
#include "support/exceptions.h"
#include "support/library_version.h"
#include "support/text_convert.h"

namespace kesto {
namespace {

// The largest 64-bit value has 20 digits, so 24 places are enough. Digits come out lowest first
// and are appended backwards; the do-while gives 0 its one digit.
void AppendNumber(ncnstring& text, unsigned long long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) text.push_back(digits[--n]);
}

}  // namespace

void EnsureCheckFailed(const char* functionName, const char* conditionText, unsigned line) {
  if (DebuggerWantsAttention()) DebugBreak();
  const ncnstring stack = CaptureCallStackText();

  char module[300];
  const DWORD moduleLength = GetModuleFileNameA(nullptr, module, 299);
  // A length of 0 leaves an empty name, and a path cut off at 299 characters still gets its
  // terminator.
  module[moduleLength < 300 ? moduleLength : 299] = '\0';

  ncnstring text("Ensure check failed in module '");
  text += module;
  text += "', version ";
  text += kSupportLibraryVersion;
  text += ", PID ";
  AppendNumber(text, GetCurrentProcessId());
  text += ", TID ";
  AppendNumber(text, GetCurrentThreadId());
  text += ", function '";
  text += functionName;
  text += "', line ";
  AppendNumber(text, line);
  text += ":\n";
  text += conditionText;
  if (!stack.empty()) {
    text += "\nCall stack:\n";
    text += stack;
  }
  auto wide = TryNarrowToWide(text.view(), kCodePageAnsi);
  if (!wide) {
    throw StrEnsureFailed(
        u"Ensure check failed. Additionally, converting ensure check description to wide string also failed.");
  }
  throw StrEnsureFailed(std::move(*wide));
}

void EnsureAbort(const char* conditionText, const char* functionName, unsigned line) {
  if (DebuggerWantsAttention()) DebugBreak();
  RequestCrashDump(kCrashReasonEnsureAbort, nullptr);
  EnsureAbortMessage(conditionText, functionName, line).Show();
  StopCrashDumpWatcher();
  ExitProcess(34821);
}

}  // namespace kesto
