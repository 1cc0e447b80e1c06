#include "driver/entry_win.h"

#include <windows.h>

#include "installer/installer_message.h"
#include "installer/installer_state.h"
#include "installer/product.h"
#include "operations/event_log_win.h"
#include "security/path_hijack_win.h"
#include "support/console_stream_win.h"
#include "support/crash_dump_win.h"
#include "support/debugger_win.h"
#include "support/dll_search_win.h"
#include "support/process_elevation_win.h"
#include "support/scoped_handle_win.h"

namespace kesto {
namespace {

constexpr SHORT kConsoleBufferLines = 3000;

LONG WINAPI ReportEscapedStructuredException(EXCEPTION_POINTERS* exceptionPointers) {
  RequestCrashDump(kCrashReasonUnhandledStructuredException, exceptionPointers);
  return EXCEPTION_CONTINUE_SEARCH;
}

// A classic console window that is our standard output gets a scroll-back of 3000 lines.
void EnlargeConsoleBuffer() {
  if (CurrentConsoleWindowKind() != ConsoleWindowKind::kClassicConsole) return;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !IsConsoleHandle(out)) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  const int visible = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (info.dwSize.Y > visible && info.dwSize.Y < kConsoleBufferLines) {
    SetConsoleScreenBufferSize(out, COORD{info.dwSize.X, kConsoleBufferLines});
  }
}

// Waits for one key press read directly from the console, without echo.
void WaitForKeyPress() {
  const UniqueFileHandle console(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!console) return;
  const HANDLE input = console.Get();
  DWORD mode = 0;
  const bool haveMode = GetConsoleMode(input, &mode) != FALSE;
  SetConsoleMode(input, 0);
  FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(input, &record, 1, &read)) break;
    if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  if (haveMode) SetConsoleMode(input, mode);
}

// The run's reports: message boxes through the installer's message box, failures to the Event Log
// writer, whose end entry is reported when the reporter goes at the end of the entry body.
class InstallerRunReporter : public RunReporter {
 public:
  void ShowMessage(std::uint32_t iconFlags, std::u16string_view text) override { ShowInstallerMessage(iconFlags, text); }
  void LogFailure(std::uint32_t exitCode, std::u16string_view text) override {
    m_eventLog.RecordFailure(static_cast<std::int32_t>(exitCode), text);
  }
  WriteToEventLog& EventLog() noexcept { return m_eventLog; }

 private:
  WriteToEventLog m_eventLog{kInstallerEventId};
};

}  // namespace

bool DumpToolFolderIsSafe(std::u16string_view folder) {
  if (!ProcessIsElevated()) return true;
  PathHijack::Result result;
  return PathHijack::Analyze(result, folder, PathHijack::BuildTrust()) == Verdict::Secure;
}

ncstring BannerText() {
  ncstring text(u"Installer for ");
  text += kProductDisplayPrefix;
  text += ProductVersionText();
  text += kRightsNotice;
  return text;
}

std::uint32_t EntryBody(const RunFunction& run, RunReporter& reporter) {
  EnlargeConsoleBuffer();
  OutStream& out = StdOut();
  out.Write(BannerText());
  out.EndLine();
  return RunWithHandlers(run, out, reporter);
}

int ProcessEntry(const InstallerRunFunction& run, const DumpToolFolderCheck& dumpToolCheck) {
  // First of all: no library comes from the program's folder or the current directory.
  RestrictDllSearch(SystemDllSearchCalls());
  // The run's state exists before any static object the run makes (console streams, loaders), so
  // that at exit it is destroyed after them and their clean-up can still read it.
  InstallerState::Get();
  const bool watcherStarted = StartCrashDumpWatcher(dumpToolCheck);
  InstallStructuredExceptionTranslator(true);
  InstallPureCallHandler();
  InstallTerminateHandler();
  SetUnhandledExceptionFilter(ReportEscapedStructuredException);

  std::uint32_t exitCode = 0;
  try {
    {
      InstallerRunReporter reporter;
      exitCode = EntryBody([&] { run(reporter.EventLog()); }, reporter);
    }
    if (DebuggerWantsAttention()) {
      OutStream& out = StdOut();
      out.EndLine();
      out.Write(u"Program stopped with exit code ");
      out.WriteNumber(exitCode);
      out.Write(u". Press any key to close");
      out.EndLine();
      WaitForKeyPress();
    }
  } catch (...) {
    if (watcherStarted) StopCrashDumpWatcher();
    throw;
  }
  if (watcherStarted) StopCrashDumpWatcher();
  return static_cast<int>(exitCode);
}

}  // namespace kesto
