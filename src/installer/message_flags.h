#pragma once

#include <cstdint>

namespace kesto {

// MessageBox-style flags and results used by the installer's message boxes.
inline constexpr std::uint32_t kMbYesNo = 0x04;
inline constexpr std::uint32_t kMbIconError = 0x10;
inline constexpr std::uint32_t kMbIconWarning = 0x30;
inline constexpr std::uint32_t kMbIconInformation = 0x40;
inline constexpr std::uint32_t kMbDefButton2 = 0x100;

inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

}  // namespace kesto
