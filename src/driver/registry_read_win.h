#pragma once

// Reading single registry values with plain registry calls. A stopgap for the few values the
// driver reads before the registry call objects are part of this build.

#include <windows.h>

#include <optional>

#include "support/nc_string.h"

namespace kesto {

// A REG_DWORD value; nothing when the key or value is missing or of another type.
std::optional<DWORD> ReadRegistryDword(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, REGSAM view);

// A REG_SZ or REG_EXPAND_SZ value (not expanded); nothing when the key or value is missing, of
// another type, or cannot be read.
std::optional<ncstring> ReadRegistryString(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, REGSAM view);

}  // namespace kesto
