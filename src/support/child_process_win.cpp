/*
 * Starts child processes and turns their outcome into exit codes and error records.
 * StartChildWithHandles passes on a chosen set of handles; SpawnChildAndWait checks a quoted
 * command line, runs it and waits; the two relaunch functions start this program again through the
 * shell, one handing out the process handle and the other waiting on it. The spawning and
 * relaunching functions start, wait for and end processes through a ChildProcessCalls object, so
 * those steps can be replaced, whereas StartChildWithHandles calls CreateProcessW directly.
 * Failure codes are taken from the thread's last error, so they must be read before another system
 * call can change it.
 */
#include "support/child_process_win.h"

#include <vector>

#include "support/datavect.h"
#include "support/dll_loader_win.h"
#include "support/last_error_keeper_win.h"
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

// An attribute list naming the handles a child inherits; empty where the system has none.
class InheritedHandleList {
 public:
  // Ends in one of three states: List() set; List() null with Unavailable() 0, when there are no
  // handles or no list support; or List() null with an error code, when the system refused the
  // list.
  explicit InheritedHandleList(std::span<const HANDLE> handles) : m_handles(handles.begin(), handles.end()) {
    if (m_handles.empty()) return;
    using ZARoz::DelayLoadKernel32Dll;
    using ZARoz::Kernel32Dll;
    const auto initialize = ZARoz::TryLookUp<DelayLoadKernel32Dll>(&Kernel32Dll::InitializeProcThreadAttributeList);
    const auto update = ZARoz::TryLookUp<DelayLoadKernel32Dll>(&Kernel32Dll::UpdateProcThreadAttribute);
    m_delete = ZARoz::TryLookUp<DelayLoadKernel32Dll>(&Kernel32Dll::DeleteProcThreadAttributeList);
    // All three functions are needed: a list that could be built but not deleted would leave its
    // resources behind.
    if (initialize == nullptr || update == nullptr || m_delete == nullptr) return;
    SIZE_T size = 0;
    // With a null list this call only reports the bytes needed for one attribute. Its failure
    // result is expected, so size is examined instead.
    initialize(nullptr, 1, 0, &size);
    if (size == 0) return;
    m_buffer.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_buffer.data());
    if (!initialize(list, 1, 0, &size)) {
      m_unavailable = GetLastError();
      return;
    }
    // The attribute list keeps a pointer to the handle array rather than a copy, so m_handles must
    // stay alive and unchanged until the list is deleted.
    if (!update(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(), m_handles.size() * sizeof(HANDLE),
                nullptr, nullptr)) {
      // Read before m_delete runs, which could replace the last error.
      m_unavailable = GetLastError();
      m_delete(list);
      return;
    }
    // Set only once the list is complete, so the destructor never deletes one that was not
    // initialized or was already deleted above.
    m_list = list;
  }
  ~InheritedHandleList() {
    if (m_list != nullptr) {
      // In StartChildWithHandles this destructor runs after CreateProcessW returns but before the
      // caller can read the last error, so the deletion must not change that value.
      const LastErrorKeeper keep;
      m_delete(m_list);
    }
  }
  InheritedHandleList(const InheritedHandleList&) = delete;
  InheritedHandleList& operator=(const InheritedHandleList&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST List() const noexcept { return m_list; }
  // The error of a system that has lists but refused this one; 0 otherwise.
  DWORD Unavailable() const noexcept { return m_unavailable; }

 private:
  std::vector<HANDLE> m_handles;
  datavect<std::uint8_t> m_buffer;
  LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
  void(WINAPI* m_delete)(LPPROC_THREAD_ATTRIBUTE_LIST) = nullptr;
  DWORD m_unavailable = 0;
};

}  // namespace

ncstring ChildStartFolder() { return SystemDirectory(); }

BOOL StartChildWithHandles(LPCWSTR application, LPWSTR commandLine, std::span<const HANDLE> inherited, DWORD flags,
                           PROCESS_INFORMATION* process) {
  const ncstring folder = ChildStartFolder();
  // With a null folder the child starts in this process's own current directory.
  const LPCWSTR currentDirectory = folder.empty() ? nullptr : WinText(folder);
  if (inherited.empty()) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    return CreateProcessW(application, commandLine, nullptr, nullptr, FALSE, flags, nullptr, currentDirectory,
                          &startup, process);
  }
  const InheritedHandleList list(inherited);
  if (list.Unavailable() != 0) {
    // The system has lists but took none: starting the child with every handle would be the very
    // leak the list prevents.
    SetLastError(list.Unavailable());
    return FALSE;
  }
  STARTUPINFOEXW startup{};
  // The structure size and EXTENDED_STARTUPINFO_PRESENT must agree: the plain size stands without
  // a list, and the block below switches both together.
  startup.StartupInfo.cb = sizeof(STARTUPINFOW);
  DWORD createFlags = flags;
  if (list.List() != nullptr) {
    startup.StartupInfo.cb = sizeof(startup);
    startup.lpAttributeList = list.List();
    createFlags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  // Inheritance must be TRUE even with a list, as the list only narrows down which inheritable
  // handles go to the child.
  return CreateProcessW(application, commandLine, nullptr, nullptr, TRUE, createFlags, nullptr, currentDirectory,
                        &startup.StartupInfo, process);
}

BOOL ChildProcessCalls::Start(LPCWSTR application, LPWSTR commandLine, STARTUPINFOW* startup,
                              PROCESS_INFORMATION* process) const {
  const ncstring folder = ChildStartFolder();
  return CreateProcessW(application, commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : WinText(folder), startup, process);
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
  // Set before the first check, so each early return below leaves kChildNotRun behind.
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

  // The program by its full path: the quoted path the check accepted, without its quotes.
  const ProgramPathSpan program = ParseProgramPath(commandLine, ProgramPathRule::kProgramName);
  ncstring application;
  try {
    // The check guarantees a quote at both ends and at least one character between them, so length
    // - 2 cannot wrap around. For "C:\t\x.exe" -v, start is 0 and length 12, which gives the 10
    // characters C:\t\x.exe.
    application = ncstring(commandLine.substr(program.start + 1, program.length - 2));
  } catch (const std::bad_alloc&) {
    SetNcErr(error, kErrorKindWindows, ERROR_OUTOFMEMORY, u"SpawnChildAndWait, line 30");
    return false;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!calls.Start(WinText(application), buffer.data(), &startup, &started)) {
    SetNcErr(error, kErrorKindWindows, LastErrorOrFunctionFailed(), u"SpawnChildAndWait, line 103: CreateProcessW");
    return false;
  }
  DWORD code = STILL_ACTIVE;
  {
    // Owns the process and thread handles for this block; the process handle must stay open until
    // the exit code is read or the termination is done.
    const UniqueProcessInformation process(started);
    calls.Wait(process.Process(), INFINITE);
    // The result of Wait is not examined: if it returned early, the exit code still reads
    // STILL_ACTIVE (259) and the child is ended rather than left running. A child that itself
    // returns 259 takes this branch too.
    if (!calls.GetExitCode(process.Process(), &code) || code == STILL_ACTIVE) {
      code = calls.Terminate(process.Process(), 0) ? kChildTerminated : kChildTerminationFailed;
    }
  }
  exitCode = code;
  // True means that the child was started. A child that had to be terminated is told apart only by
  // exitCode.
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
    // The own arguments are passed on as raw text, so their quoting survives unchanged. With
    // setup.exe /a "b c" rest is 10, and the extra argument /x makes the parameters /x /a "b c".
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
  // SEE_MASK_NOCLOSEPROCESS makes the shell fill in hProcess, without which there would be nothing
  // to wait for. The other two suppress error dialogs and ask for the parent's console instead of
  // a new one.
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
    // Room for two entries is enough: the return value is the number of attached processes, even
    // when they do not all fit. It is counted before the copy starts, so the copy cannot be among
    // them; 0, a failure, counts as not alone.
    aloneOnConsole = GetConsoleProcessList(processes, 2) == 1;
  }
  const UniqueHandle copy(RelaunchCurrentProcessAsAdmin(error, extraArguments, calls));
  // A null handle can also arrive with the record at 0, since ShellExecuteExW may succeed without
  // supplying a process handle.
  if (!copy) {
    NormalizeNcErrFailure(error, u"RelaunchCurrentProcessAsAdmin_WaitExit, line 85");
    SetLastErrorFromNcErr(error);
    return false;
  }
  // Done only once the copy has started, so after a declined elevation the console is still there
  // for messages.
  if (aloneOnConsole) FreeConsole();

  bool succeeded = false;
  const DWORD wait = calls.Wait(copy.Get(), INFINITE);
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
    DWORD code = 0;
    if (calls.GetExitCode(copy.Get(), &code)) {
      // The only place that writes exitCode; on each failure path it keeps the caller's value.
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
    // An unexpected result sets no last error, so a fixed code is recorded instead of a stale one.
    SetNcErr(error, kErrorKindWindows, kErrorFunctionFailed,
             u"RelaunchCurrentProcessAsAdmin_WaitExit, line 101: WaitForSingleObject: Unexpected return value");
  }
  return succeeded;
}

}  // namespace kesto
