// Kesto.exe: the main program of Halvern Kesto. This build identifies itself and its core library
// (KestoCore.dll beside it) and refuses any work it is asked for.
#include <windows.h>

#include <string>

#include "product_console.h"

namespace {

using DescriptionFunction = const char* (*)();

// KestoCore.dll from the program's own folder, never from the search path.
std::string CoreDescription() {
  wchar_t path[MAX_PATH + 32];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring library(path, length);
  library.erase(library.find_last_of(L'\\') + 1);
  library += L"KestoCore.dll";
  HMODULE core = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (core == nullptr) return {};
  auto describe = reinterpret_cast<DescriptionFunction>(
      reinterpret_cast<void*>(GetProcAddress(core, "KestoCoreDescription")));
  std::string text = describe != nullptr ? describe() : std::string();
  FreeLibrary(core);
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace kesto::product;
  WriteLine(std::string("Halvern Kesto ") + KESTO_PRODUCT_VERSION + " (Kesto.exe, " + kBitness + ")");
  const std::string core = CoreDescription();
  if (core.empty()) {
    WriteLine("The core library KestoCore.dll is missing beside Kesto.exe or cannot be loaded.");
    return 1;
  }
  WriteLine("Core library: " + core);
  if (argc >= 2) {
    WriteLine("This build of Kesto has no work to do yet; it cannot carry out: " + ArgumentsText(argc, argv));
    return 1;
  }
  return 0;
}
