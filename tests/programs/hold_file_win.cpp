// hold_file PATH SECONDS: opens the file without sharing (as a program that keeps its file open
// exclusively does), says so on standard output, and holds it for the given time. Exit code 0
// after holding it, 1 when the file could not be opened, 2 for a wrong command line.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const HANDLE file = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("could not open the file: error %lu\n", GetLastError());
    return 1;
  }
  std::printf("holding %ls\n", argv[1]);
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) * 1000);
  CloseHandle(file);
  return 0;
}
