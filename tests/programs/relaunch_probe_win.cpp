// Exercises the relaunch through the "runas" verb.
//   relaunch_probe REPORT_FILE CODE    relaunches itself with "-noRelaunch" in front of its own
//                                      arguments, waits, prints what it got and ends with the
//                                      copy's exit code (or 1 when the relaunch failed);
//   relaunch_probe -noRelaunch REPORT_FILE CODE
//                                      the copy: writes its arguments (UTF-16) to REPORT_FILE and
//                                      ends with CODE.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "support/child_command_line.h"
#include "support/child_process_win.h"
#include "support/nc_err.h"

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wcscmp(argv[1], L"-noRelaunch") == 0) {
    const std::u16string_view line(reinterpret_cast<const char16_t*>(GetCommandLineW()));
    const kesto::ProgramPathSpan program = kesto::ParseProgramPath(line, kesto::ProgramPathRule::kArgument);
    const std::u16string_view arguments = line.substr(program.rest);
    HANDLE report = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (report == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(report, arguments.data(), static_cast<DWORD>(arguments.size() * 2), &written, nullptr);
    CloseHandle(report);
    ExitProcess(static_cast<UINT>(std::wcstoul(argv[3], nullptr, 0)));
  }
  std::uint32_t exitCode = 0;
  kesto::NcErr error;
  const bool ok = kesto::RelaunchCurrentProcessAsAdmin_WaitExit(exitCode, error, u"-noRelaunch");
  const DWORD lastError = GetLastError();
  std::string location;
  for (const char16_t* p = error.location; p != nullptr && *p != 0; ++p) location += static_cast<char>(*p);
  std::printf("ok=%d exit=%lu kind=%lu code=%lu last=%lu location=%s\n", ok ? 1 : 0,
              static_cast<unsigned long>(exitCode), static_cast<unsigned long>(error.kind),
              static_cast<unsigned long>(error.code), static_cast<unsigned long>(lastError), location.c_str());
  std::fflush(stdout);
  return ok ? static_cast<int>(exitCode) : 1;
}
