/*
 * Each query fills a zeroed MAX_PATH buffer, so a call that writes nothing yields an empty string.
 */
#include "common/module_paths_win.h"

namespace kesto::testing {

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

std::wstring SystemDirectory() {
  wchar_t path[MAX_PATH] = {};
  GetSystemDirectoryW(path, MAX_PATH);
  return path;
}

}  // namespace kesto::testing
