#include "support/tick_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kesto {
namespace {

struct AdvanceCase {
  const char* name;
  std::uint64_t previous;
  std::uint32_t now;
  std::uint64_t expected;
};

class AdvanceTickCountTable : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(AdvanceTickCountTable, Advances) {
  EXPECT_EQ(AdvanceTickCount(GetParam().previous, GetParam().now), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AdvanceTickCountTable,
    ::testing::ValuesIn(std::vector<AdvanceCase>{
        // The first reading is taken as it stands, also one beyond half the counter's range.
        {"FirstReading", kNoTickCount, 1234, 1234},
        {"FirstReadingHigh", kNoTickCount, 0xFFFFFFF0u, 0xFFFFFFF0u},
        {"FirstReadingZero", kNoTickCount, 0, 0},
        {"Forward", 1000, 1500, 1500},
        {"SameReading", 1000, 1000, 1000},
        {"ForwardNearlyHalfTheRange", 0, 0x7FFFFFFFu, 0x7FFFFFFFu},
        // The counter wrapped: the count goes on past 2^32.
        {"AcrossTheWrap", 0xFFFFFF00u, 0x10, 0x100000010ull},
        {"ExactlyAtTheWrap", 0xFFFFFFFFu, 0, 0x100000000ull},
        {"InTheSecondRound", 0x100000010ull, 0x20, 0x100000020ull},
        {"AcrossTheSecondWrap", 0x1FFFFFFF0ull, 5, 0x200000005ull},
        // A reading taken before the last count (a slower thread): the count stays, it never goes
        // back and does not take the old reading for a wrap.
        {"OlderReading", 1500, 1000, 1500},
        {"OlderReadingFromBeforeTheWrap", 0x100000010ull, 0xFFFFFFF0u, 0x100000010ull},
        {"HalfTheRangeBehind", 0x80000000u, 0, 0x80000000u},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// Threads read one 32-bit counter that wraps while they run and carry the shared count on. Each
// thread's counts never go back, are never below the true time of its own reading, and the count
// ends at the true time of the last reading: a late reading is never taken for a wrap.
TEST(AdvanceSharedTickCount, ThreadsCarryOneCountAcrossTheWrap) {
  constexpr std::uint32_t kStart = 0xFFFFF000u;
  constexpr int kThreads = 4;
  constexpr int kReadings = 100000;
  std::atomic<std::uint64_t> clock{kStart};  // the true time; the counter is its low half
  std::atomic<std::uint64_t> count{kNoTickCount};
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::uint64_t last = 0;
      for (int i = 0; i < kReadings; ++i) {
        const std::uint64_t truth = clock.fetch_add(1);
        // Now and then let other threads read and count before this reading is counted.
        if (i % 16 == 0) std::this_thread::yield();
        const std::uint64_t got = AdvanceSharedTickCount(count, static_cast<std::uint32_t>(truth));
        if (got < last || got < truth || got > clock.load()) faults.fetch_add(1);
        last = got;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(count.load(), std::uint64_t{kStart} + kThreads * kReadings - 1);
  EXPECT_GT(count.load(), 0xFFFFFFFFull);
}

}  // namespace
}  // namespace kesto
