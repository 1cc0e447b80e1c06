#pragma once

// Ordinal comparison of texts with case ignored, the way Windows compares names and paths:
// every UTF-16 unit is mapped to upper case, then the units are compared by value.

#include <string_view>

namespace kesto {

// -1, 0 or +1.
int CompareOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b);

inline bool EqualsOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareOrdinalIgnoreCase(a, b) == 0;
}

}  // namespace kesto
