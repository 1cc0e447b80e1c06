#include "support/tick_count_win.h"

#include <gtest/gtest.h>

namespace kesto {
namespace {

// Windows 6.0 and later have GetTickCount64: TickCount64 is the system's count. Both keep the
// thread's last error.
TEST(TickCount64, IsTheSystemsCountWhereThereIsOne) {
  using GetTickCount64Fn = ULONGLONG(WINAPI*)();
  const auto system = reinterpret_cast<GetTickCount64Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
  ASSERT_NE(system, nullptr);
  for (int i = 0; i < 3; ++i) {
    SetLastError(12345);
    const ULONGLONG before = system();
    const ULONGLONG count = TickCount64();
    const ULONGLONG after = system();
    EXPECT_EQ(GetLastError(), 12345u);
    EXPECT_LE(before, count);
    EXPECT_LE(count, after);
    Sleep(20);
  }
}

// The fallback of older systems: GetTickCount's reading, carried on, never going back.
TEST(ExtendedTickCount, FollowsGetTickCount) {
  ULONGLONG last = 0;
  for (int i = 0; i < 3; ++i) {
    const DWORD before = GetTickCount();
    const ULONGLONG count = ExtendedTickCount();
    const DWORD after = GetTickCount();
    // The low half lies between the two readings (modulo the counter's wrap).
    EXPECT_LE(static_cast<DWORD>(count) - before, after - before);
    EXPECT_GE(count, last);
    last = count;
    Sleep(20);
  }
}

// This test program, like the installer, carries its own import pointer for GetTickCount64 (the one
// the static thread library calls through): a call of GetTickCount64 reaches TickCount64.
TEST(TickCount64, AnswersTheProgramsGetTickCount64Import) {
  EXPECT_EQ(reinterpret_cast<void*>(&GetTickCount64), reinterpret_cast<void*>(&TickCount64));
}

}  // namespace
}  // namespace kesto
