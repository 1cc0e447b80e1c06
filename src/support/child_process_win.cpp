#include "support/child_process_win.h"

#include "support/datavect.h"
#include "support/nc_err_win.h"
#include "support/nc_string.h"
#include "support/scoped_handle_win.h"
#include "support/system_paths_win.h"
#include "support/win_text_win.h"

namespace kesto {

// The failure places recorded below ("<function>, line <n>") are fixed report texts (see NcErr):
// they do not name places in this file.
namespace {

class SystemChildProcessCalls final : public ChildProcessCalls {};


}  // namespace

BOOL ChildProcessCalls::Start(LPWSTR commandLine, STARTUPINFOW* startup, PROCESS_INFORMATION* process) const {
  return CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, startup, process);
}

DWORD ChildProcessCalls::Wait(HANDLE handle, DWORD milliseconds) const {
  return ::WaitForSingleObject(handle, milliseconds);
}

BOOL ChildProcessCalls::GetExitCode(HANDLE process, DWORD* exitCode) const {
  return ::GetExitCodeProcess(process, exitCode);
}

BOOL ChildProcessCalls::Terminate(HANDLE process, UINT exitCode) const { return ::TerminateProcess(process, exitCode); }

BOOL ChildProcessCalls::Execute(SHELLEXECUTEINFOW* info) const { return ::ShellExecuteExW(info); }

const ChildProcessCalls& ChildProcessCalls::System() {
  static const SystemChildProcessCalls calls;
  return calls;
}

bool SpawnChildAndWait(std::uint32_t& exitCode, NcErr& error, std::u16string_view commandLine,
                       const ChildProcessCalls& calls) {
  exitCode = kChildNotRun;
  if (!CheckChildCommandLine(commandLine, error)) {
    SetLastErrorFromNcErr(error);
    return false;
  }
  // CreateProcessW may write into the command line: a copy of our own.
  datavect<wchar_t> buffer;
  try {
    buffer.resize(commandLine.size() + 1);
  } catch (const std::bad_alloc&) {
    SetNcErr(error, kErrorKindWindows, ERROR_OUTOFMEMORY, u"SpawnChildAndWait, line 30");
    return false;
  }
  for (std::size_t i = 0; i < commandLine.size(); ++i) buffer[i] = static_cast<wchar_t>(commandLine[i]);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!calls.Start(buffer.data(), &startup, &started)) {
    SetNcErr(error, kErrorKindWindows, LastErrorOrFunctionFailed(), u"SpawnChildAndWait, line 103: CreateProcessW");
    return false;
  }
  DWORD code = STILL_ACTIVE;
  {
    const UniqueProcessInformation process(started);
    calls.Wait(process.Process(), INFINITE);
    if (!calls.GetExitCode(process.Process(), &code) || code == STILL_ACTIVE) {
      code = calls.Terminate(process.Process(), 0) ? kChildTerminated : kChildTerminationFailed;
    }
  }
  exitCode = code;
  return true;
}

HANDLE RelaunchCurrentProcessAsAdmin(NcErr& error, std::u16string_view extraArguments,
                                     const ChildProcessCalls& calls) {
  ncstring ownPath;
  if (!TryGetModuleFileName(ownPath, error)) {
    NormalizeNcErrFailure(error, u"RelaunchCurrentProcessAsAdmin, line 14");
    SetLastErrorFromNcErr(error);
    return nullptr;
  }
  ncstring parameters;
  try {
    const std::u16string_view commandLine = FromWinText(GetCommandLineW());
    const ProgramPathSpan program = ParseProgramPath(commandLine, ProgramPathRule::kArgument);
    const std::u16string_view ownArguments = commandLine.substr(program.rest);
    if (!extraArguments.empty()) {
      parameters = extraArguments;
      parameters += u" ";
    }
    parameters += ownArguments;
  } catch (const std::bad_alloc&) {
    SetNcErr(error, kErrorKindWindows, ERROR_NOT_ENOUGH_MEMORY, u"RelaunchCurrentProcessAsAdmin, line 45");
    return nullptr;
  }

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NO_CONSOLE;
  info.lpVerb = L"runas";
  info.lpFile = WinText(ownPath);
  info.lpParameters = WinText(parameters);
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!calls.Execute(&info)) {
    SetNcErr(error, kErrorKindWindows, LastErrorOrFunctionFailed(),
             u"RelaunchCurrentProcessAsAdmin, line 54: ShellExecuteExW");
    return nullptr;
  }
  SetNcErr(error, kErrorKindWindows, 0, u"RelaunchCurrentProcessAsAdmin, line 58");
  return info.hProcess;
}

bool RelaunchCurrentProcessAsAdmin_WaitExit(std::uint32_t& exitCode, NcErr& error, std::u16string_view extraArguments,
                                            const ChildProcessCalls& calls) {
  bool aloneOnConsole = false;
  if (GetConsoleWindow() != nullptr) {
    DWORD processes[2] = {};
    aloneOnConsole = GetConsoleProcessList(processes, 2) == 1;
  }
  const UniqueHandle copy(RelaunchCurrentProcessAsAdmin(error, extraArguments, calls));
  if (!copy) {
    NormalizeNcErrFailure(error, u"RelaunchCurrentProcessAsAdmin_WaitExit, line 85");
    SetLastErrorFromNcErr(error);
    return false;
  }
  if (aloneOnConsole) FreeConsole();

  bool succeeded = false;
  const DWORD wait = calls.Wait(copy.Get(), INFINITE);
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
    DWORD code = 0;
    if (calls.GetExitCode(copy.Get(), &code)) {
      exitCode = code;
      SetNcErr(error, kErrorKindWindows, 0, u"RelaunchCurrentProcessAsAdmin_WaitExit, line 111");
      succeeded = true;
    } else {
      SetNcErr(error, kErrorKindWindows, LastErrorOrFunctionFailed(),
               u"RelaunchCurrentProcessAsAdmin_WaitExit, line 107: GetExitCodeProcess");
    }
  } else if (wait == WAIT_FAILED) {
    SetNcErr(error, kErrorKindWindows, LastErrorOrFunctionFailed(),
             u"RelaunchCurrentProcessAsAdmin_WaitExit, line 95: WaitForSingleObject");
  } else {
    SetNcErr(error, kErrorKindWindows, kErrorFunctionFailed,
             u"RelaunchCurrentProcessAsAdmin_WaitExit, line 101: WaitForSingleObject: Unexpected return value");
  }
  return succeeded;
}

}  // namespace kesto
