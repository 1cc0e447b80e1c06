#pragma once

#include <cstdint>

#include "support/nc_string.h"

namespace kesto {

ncstring DecimalText(std::uint64_t value);
ncstring DecimalText(std::int64_t value);
inline ncstring DecimalText(std::uint32_t value) { return DecimalText(static_cast<std::uint64_t>(value)); }
inline ncstring DecimalText(std::int32_t value) { return DecimalText(static_cast<std::int64_t>(value)); }

// Upper-case hexadecimal digits without prefix, at least minDigits of them.
ncstring HexText(std::uint64_t value, unsigned minDigits);

// ASCII text (literals in narrow form) widened character by character.
ncstring WidenAscii(std::string_view text);

}  // namespace kesto
