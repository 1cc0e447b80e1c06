#pragma once

// Names the file helpers make: temporary directory names, the free names a file is moved aside
// to, and the name an open file is given before it is deleted.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

// Prefix + the number in upper-case hexadecimal, at least four digits: "Halvern-00A1".
ncstring TempDirName(std::u16string_view prefix, std::uint32_t number);

// The candidate of a move aside: attempt 0 is source + suffix; later attempts put "." and the
// number in upper-case hexadecimal (no leading zeros) between them: "x.exe.3A0F91C2.bak".
ncstring MoveCandidateName(std::u16string_view source, std::size_t attempt, std::uint32_t number,
                           std::u16string_view suffix);

// The name up to its last '.'; the whole name when it has none or when that would leave nothing.
std::u16string_view NameStem(std::u16string_view name);

}  // namespace kesto
