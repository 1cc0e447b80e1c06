#pragma once

// Running another program and waiting for its exit code: a checked command line started with
// CreateProcessW, or this program itself again through the shell's "runas" verb. Neither raises:
// failures are reported in the NcErr record and the thread's last-error value.

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "support/child_command_line.h"
#include "support/nc_err.h"

namespace kesto {

// Exit codes SpawnChildAndWait reports instead of the child's own.
inline constexpr std::uint32_t kChildNotRun = 329701;               // 0x507E5: before the child ran
inline constexpr std::uint32_t kChildTerminated = 329702;           // 0x507E6
inline constexpr std::uint32_t kChildTerminationFailed = 329703;    // 0x507E7

// The process calls of this file. Tests replace single calls (a wait that fails, an exit code
// that cannot be read, a termination that fails, a refused elevation).
class ChildProcessCalls {
 public:
  virtual ~ChildProcessCalls() = default;
  // CreateProcessW with the program's path as application name, without security attributes,
  // inheritance or flags, in the system directory.
  virtual BOOL Start(LPCWSTR application, LPWSTR commandLine, STARTUPINFOW* startup,
                     PROCESS_INFORMATION* process) const;
  // WaitForSingleObject.
  virtual DWORD Wait(HANDLE handle, DWORD milliseconds) const;
  // GetExitCodeProcess.
  virtual BOOL GetExitCode(HANDLE process, DWORD* exitCode) const;
  // TerminateProcess.
  virtual BOOL Terminate(HANDLE process, UINT exitCode) const;
  // ShellExecuteExW.
  virtual BOOL Execute(SHELLEXECUTEINFOW* info) const;

  static const ChildProcessCalls& System();
};

// Starts the program at the full path `application` (the command line names it too) in the system
// directory, with exactly the handles in `inherited` inherited (they must be inheritable): the
// list goes to the child as PROC_THREAD_ATTRIBUTE_HANDLE_LIST, so that no other inheritable handle
// of this process reaches it. Where the system has no attribute lists (Windows XP) the child
// inherits every inheritable handle. With no handles, nothing is inherited. FALSE with the
// thread's last error when the child could not be started.
BOOL StartChildWithHandles(LPCWSTR application, LPWSTR commandLine, std::span<const HANDLE> inherited, DWORD flags,
                           PROCESS_INFORMATION* process);

// The system directory as the folder children start in; empty when it cannot be read.
ncstring ChildStartFolder();

// Starts the command line, whose program path must be quoted plainly, waits for the child and
// stores its exit code. False with the record filled when the line is refused or the child
// cannot be started; exitCode is kChildNotRun then.
bool SpawnChildAndWait(std::uint32_t& exitCode, NcErr& error, std::u16string_view commandLine,
                       const ChildProcessCalls& calls = ChildProcessCalls::System());

// Starts this program again with the "runas" verb, with the extra arguments (when not empty), a
// blank and this process's own arguments. Returns the new process's handle (the caller closes
// it), or null with the record filled; a declined elevation arrives as 1223.
HANDLE RelaunchCurrentProcessAsAdmin(NcErr& error, std::u16string_view extraArguments,
                                     const ChildProcessCalls& calls = ChildProcessCalls::System());

// RelaunchCurrentProcessAsAdmin, then waits for the copy and stores its exit code. A process that
// is alone on its console gives the console up while it waits.
bool RelaunchCurrentProcessAsAdmin_WaitExit(std::uint32_t& exitCode, NcErr& error, std::u16string_view extraArguments,
                                            const ChildProcessCalls& calls = ChildProcessCalls::System());

}  // namespace kesto
