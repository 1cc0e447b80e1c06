#pragma once

// A 64-bit millisecond count built from readings of a 32-bit counter that wraps after 49.7 days,
// for systems whose only tick counter is the 32-bit one.

#include <atomic>
#include <cstdint>

namespace kesto {

// The state before the first reading.
inline constexpr std::uint64_t kNoTickCount = ~std::uint64_t{0};

// The 64-bit count when the 32-bit counter reads `now` and the count last given was `previous`.
// The first reading is taken as it stands. A reading up to half the counter's range ahead of the
// previous count's low half moves the count forward by that distance, across a wrap of the counter
// too; a reading behind it (taken before the previous count, by a thread that was slower to get
// here) leaves the count where it is, so the count never goes back. A wrap is therefore seen as long
// as readings are less than 24.8 days apart.
std::uint64_t AdvanceTickCount(std::uint64_t previous, std::uint32_t now) noexcept;

// AdvanceTickCount on a count shared by threads: the count after `now`, stored in `count`.
std::uint64_t AdvanceSharedTickCount(std::atomic<std::uint64_t>& count, std::uint32_t now) noexcept;

}  // namespace kesto
