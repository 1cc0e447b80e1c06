// kesto-run: runs a command line under Windows (or Wine), passes the standard handles on, and
// prints the child's exact exit code afterwards ("Exit code: 150"), which a Linux shell cannot
// read from Wine (it keeps only the low 8 bits).
//   kesto-run.exe PROGRAM [ARGS...]
#include <windows.h>

#include <cwchar>

namespace {

// The command line after our own program name, as Windows passed it.
const wchar_t* SkipProgramName(const wchar_t* line) {
  bool quoted = false;
  while (*line != L'\0') {
    if (*line == L'"') {
      quoted = !quoted;
    } else if (!quoted && (*line == L' ' || *line == L'\t')) {
      break;
    }
    ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

void Print(const wchar_t* text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  char buffer[512];
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof(buffer), nullptr, nullptr);
  DWORD written = 0;
  if (length > 1) WriteFile(out, buffer, static_cast<DWORD>(length - 1), &written, nullptr);
}

}  // namespace

int wmain() {
  const wchar_t* rest = SkipProgramName(GetCommandLineW());
  if (*rest == L'\0') {
    Print(L"usage: kesto-run PROGRAM [ARGS...]\r\n");
    return 2;
  }
  const size_t length = wcslen(rest);
  wchar_t* commandLine = new wchar_t[length + 1];
  wcscpy(commandLine, rest);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    wchar_t message[160];
    swprintf(message, 160, L"kesto-run: CreateProcessW() failed: Windows error %lu\r\n", GetLastError());
    Print(message);
    delete[] commandLine;
    return 2;
  }
  delete[] commandLine;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  wchar_t message[64];
  swprintf(message, 64, L"Exit code: %lu\r\n", exitCode);
  Print(message);
  return static_cast<int>(exitCode);
}
