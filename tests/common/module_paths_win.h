#pragma once

// Where loaded libraries come from, for the tests of the library loading.

#include <windows.h>

#include <string>

namespace kesto::testing {

// The file a loaded module was mapped from ("" when it cannot be read).
std::wstring ModulePath(HMODULE module);

// The system directory, without a trailing backslash.
std::wstring SystemDirectory();

}  // namespace kesto::testing
