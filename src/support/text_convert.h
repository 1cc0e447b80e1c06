#pragma once

// Conversions between wide text and narrow text in a Windows code page. On Windows they use the
// system's converters; the host build (tests of the portable code) treats every code page as UTF-8.

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

inline constexpr std::uint32_t kCodePageAnsi = 0;  // CP_ACP
inline constexpr std::uint32_t kCodePageUtf8 = 65001;

// Nothing when the text cannot be converted (or memory runs out).
std::optional<ncnstring> TryWideToNarrow(std::u16string_view text, std::uint32_t codePage) noexcept;
std::optional<ncstring> TryNarrowToWide(std::string_view text, std::uint32_t codePage) noexcept;

}  // namespace kesto
