// handle_probe REPORT HANDLE...: writes into the file REPORT one line per handle value (hexadecimal)
// saying whether this process has a handle of that value ("valid" or "invalid"), then a line with
// its current folder. For the tests of the handles a child inherits and where it starts.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  FILE* report = _wfopen(argv[1], L"w");
  if (report == nullptr) return 3;
  for (int i = 2; i < argc; ++i) {
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::wcstoull(argv[i], nullptr, 16)));
    DWORD flags = 0;
    std::fprintf(report, "%s\n", GetHandleInformation(handle, &flags) ? "valid" : "invalid");
  }
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::fprintf(report, "%ls\n", folder);
  std::fclose(report);
  return 0;
}
