#pragma once

// Console output of the demo product's programs: ASCII lines to standard output, "\r\n" ended.

#include <windows.h>

#include <string>
#include <string_view>

namespace kesto::product {

inline void WriteLine(std::string_view text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  std::string line(text);
  line += "\r\n";
  DWORD written = 0;
  WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Wide text as ASCII: every other UTF-16 unit (and every control character) becomes '?'.
inline std::string AsciiText(std::wstring_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (wchar_t c : text) ascii += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return ascii;
}

// The command line after the program's own name, as ASCII (other characters become '?').
inline std::string ArgumentsText(int argc, wchar_t** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += AsciiText(argv[i]);
  }
  return text;
}

inline constexpr const char* kBitness = sizeof(void*) == 8 ? "64-bit" : "32-bit";

}  // namespace kesto::product
