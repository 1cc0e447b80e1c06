// The control program of the library-search tests. It imports the same system libraries as the
// installer, so that what Wine loads at the start of a process for them shows here too. Without an
// argument it does nothing else: a library planted beside it that is loaded all the same was loaded
// by Wine before the program's first instruction. With a library's name it loads that library by
// name, as a program that does not restrict its library search would.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

int wmain(int argc, wchar_t** argv) {
  if (argc > 100) {
    // Never runs: the imports alone matter.
    wchar_t folder[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder);
    CoTaskMemFree(nullptr);
    RegCloseKey(nullptr);
    GetStockObject(WHITE_BRUSH);
    MessageBeep(0);
  }
  if (argc > 1 && LoadLibraryW(argv[1]) == nullptr) return static_cast<int>(GetLastError());
  return 0;
}
