#include "support/tick_count.h"

namespace kesto {

std::uint64_t AdvanceTickCount(std::uint64_t previous, std::uint32_t now) noexcept {
  if (previous == kNoTickCount) return now;
  const std::uint32_t forward = now - static_cast<std::uint32_t>(previous);
  if (forward >= 0x80000000u) return previous;
  return previous + forward;
}

std::uint64_t AdvanceSharedTickCount(std::atomic<std::uint64_t>& count, std::uint32_t now) noexcept {
  std::uint64_t observed = count.load(std::memory_order_acquire);
  for (;;) {
    const std::uint64_t next = AdvanceTickCount(observed, now);
    if (next == observed) return observed;
    // On failure `observed` is reloaded: another thread moved the count, so decide again from it.
    if (count.compare_exchange_weak(observed, next, std::memory_order_acq_rel, std::memory_order_acquire)) return next;
  }
}

}  // namespace kesto
