#pragma once

// The text conversions the tests share: each character as it is, for texts that are ASCII (or
// whose exact conversion does not matter for what a test compares). The program's own conversions
// are what the tests check; these only build expectations and messages.

#include <string>
#include <string_view>

namespace kesto::testing {

inline std::u16string U16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }
inline std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
inline std::wstring Wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }
inline std::string Narrow(std::wstring_view text) { return std::string(text.begin(), text.end()); }
inline std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

}  // namespace kesto::testing
