#pragma once

// Blanks around a text: tab, line feed, carriage return and space (nothing else counts).

#include <string_view>

namespace kesto {

constexpr bool IsBlank(char16_t c) noexcept { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

// The text without blanks at its start and end.
constexpr std::u16string_view TrimBlanks(std::u16string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace kesto
