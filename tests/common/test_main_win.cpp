#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "common/test_main.h"

namespace kesto::testing {

void EndTestProgramNow(int exitCode) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  for (;;) Sleep(INFINITE);
}

namespace {

// Wine's explorer.exe, which owns the desktop window every window of the prefix talks to, and this
// process: the places a hung window waits in. explorer.exe comes first: the debugger was seen to
// hang attaching to a program whose threads were all blocked, and then showed nothing at all.
std::vector<DWORD> ProcessesToShow() {
  std::vector<DWORD> ids = ProcessIdsOf(L"explorer.exe");
  ids.push_back(GetCurrentProcessId());
  return ids;
}

// The debugger's commands: attach to each process, a backtrace of each of its threads, detach.
std::string DebuggerCommands(const std::vector<DWORD>& processes) {
  std::string commands;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return "quit\n";
  char line[64];
  for (DWORD process : processes) {
    std::snprintf(line, sizeof(line), "attach 0x%lx\n", process);
    commands += line;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      if (entry.th32OwnerProcessID != process) continue;
      std::snprintf(line, sizeof(line), "bt 0x%lx\n", entry.th32ThreadID);
      commands += line;
    }
    commands += "detach\n";
  }
  CloseHandle(snapshot);
  return commands + "quit\n";
}

}  // namespace

void ShowWhereEveryThreadWaits() {
  // Wine's debugger lives in its system folder; Windows has none there, and nothing is printed.
  wchar_t system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  std::wstring debugger = std::wstring(system) + L"\\winedbg.exe";
  if (GetFileAttributesW(debugger.c_str()) == INVALID_FILE_ATTRIBUTES) return;

  // Its commands come through a pipe, written whole before it starts (far below a pipe's buffer).
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE commandsRead = nullptr, commandsWrite = nullptr;
  if (!CreatePipe(&commandsRead, &commandsWrite, &inherit, 0)) return;
  SetHandleInformation(commandsWrite, HANDLE_FLAG_INHERIT, 0);
  const std::string commands = DebuggerCommands(ProcessesToShow());
  DWORD written = 0;
  WriteFile(commandsWrite, commands.data(), static_cast<DWORD>(commands.size()), &written, nullptr);
  CloseHandle(commandsWrite);

  std::fprintf(stderr, "test watchdog: where the threads of this program and of explorer.exe wait:\n");
  std::fflush(stderr);
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE errorsForChild = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), errors, GetCurrentProcess(), &errorsForChild, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    CloseHandle(commandsRead);
    return;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = commandsRead;
  startup.hStdOutput = errorsForChild;
  startup.hStdError = errorsForChild;
  std::wstring commandLine = L"\"" + debugger + L"\"";
  PROCESS_INFORMATION process{};
  if (CreateProcessW(debugger.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    // Bounded: the watchdog must still end the program before the test runner's own timeout.
    if (WaitForSingleObject(process.hProcess, 45000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 1);
      std::fprintf(stderr, "test watchdog: the debugger did not finish within 45 s\n");
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    std::fprintf(stderr, "test watchdog: the debugger could not be started (error %lu)\n", GetLastError());
  }
  std::fflush(stderr);
  CloseHandle(errorsForChild);
  CloseHandle(commandsRead);
}

}  // namespace kesto::testing
