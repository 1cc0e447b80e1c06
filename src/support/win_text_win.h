#pragma once

// Text of the portable code (char16_t) handed to the wide Win32 functions: wchar_t holds the same
// UTF-16 units on Windows.

#include "support/nc_string.h"

namespace kesto {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");

inline const wchar_t* WinText(const ncstring& text) noexcept { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace kesto
