#pragma once

// UTF-16 text handed between the portable code (char16_t) and the wide Win32 functions (wchar_t):
// wchar_t holds the same UTF-16 units on Windows, so each hand-over only changes the pointer's type
// and copies nothing. These are the only places that do so.

#include <cstddef>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");

// Terminated text for a W function's input (a null pointer stays null).
inline const wchar_t* WinText(const char16_t* text) noexcept { return reinterpret_cast<const wchar_t*>(text); }
inline const wchar_t* WinText(const ncstring& text) noexcept { return WinText(text.c_str()); }

// The units of a view, not terminated: for the functions that take a pointer and a length.
inline const wchar_t* WinChars(std::u16string_view text) noexcept {
  return reinterpret_cast<const wchar_t*>(text.data());
}

// A char16_t buffer that a W function writes into.
inline wchar_t* WinBuffer(char16_t* buffer) noexcept { return reinterpret_cast<wchar_t*>(buffer); }

// Text a W function gave back, seen as the portable code's text: up to its terminator (the
// pointer must not be null), or of the length given.
inline std::u16string_view FromWinText(const wchar_t* text) noexcept {
  return std::u16string_view(reinterpret_cast<const char16_t*>(text));
}
inline std::u16string_view FromWinText(const wchar_t* text, std::size_t length) noexcept {
  return std::u16string_view(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace kesto
