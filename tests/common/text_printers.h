#pragma once

// GoogleTest printers, so that failures show wide text readably.

#include <ostream>
#include <string>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

std::string ToUtf8ForTest(std::u16string_view text);

inline void PrintTo(const ncstring& s, std::ostream* os) { *os << '"' << ToUtf8ForTest(s.view()) << '"'; }

}  // namespace kesto

