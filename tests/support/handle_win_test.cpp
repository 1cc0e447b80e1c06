/*
 * Checks a counted holder of Windows handles. Copies share one count, and the handle is closed
 * when the last owning copy lets go, unless it was only borrowed. The tests watch the count and
 * ask the system whether the handle is still open, including after heavy copying on several
 * threads.
 */
#include "support/handle_win.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ZARoz {
namespace {

// Windows may give a closed handle's value to a new object, so ask before anything else is opened.
bool IsOpenHandle(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(CHandle, EmptyHolder) {
  const CHandle empty;
  EXPECT_EQ(empty.Get(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(empty.IsValid());
  // An empty holder counts itself, so its count is 1 and not 0.
  EXPECT_EQ(empty.UseCount(), 1);
  EXPECT_FALSE(CHandle(nullptr).IsValid());
}

TEST(CHandle, CopiesShareAndTheLastOneCloses) {
  const HANDLE event = NewEvent();
  ASSERT_NE(event, nullptr);
  {
    CHandle first(event);
    {
      CHandle second = first;
      EXPECT_EQ(second.Get(), event);
      EXPECT_EQ(first.UseCount(), 2);
      CHandle third;
      third = second;
      EXPECT_EQ(first.UseCount(), 3);
      third = third;  // self-assignment changes nothing
      EXPECT_EQ(first.UseCount(), 3);
    }
    EXPECT_EQ(first.UseCount(), 1);
    EXPECT_TRUE(IsOpenHandle(event));
  }
  EXPECT_FALSE(IsOpenHandle(event));
}

TEST(CHandle, AssigningLetsGoOfTheOldHandle) {
  const HANDLE a = NewEvent();
  const HANDLE b = NewEvent();
  CHandle holderA(a);
  {
    CHandle holderB(b);
    holderA = holderB;
    // holderA was the sole owner of a, so the assignment itself closes it.
    EXPECT_FALSE(IsOpenHandle(a));
    EXPECT_EQ(holderA.Get(), b);
  }
  EXPECT_TRUE(IsOpenHandle(b));
  holderA.Reset();
  EXPECT_FALSE(IsOpenHandle(b));
  EXPECT_EQ(holderA.Get(), INVALID_HANDLE_VALUE);
}

TEST(CHandle, BorrowedHandlesAreNeverClosed) {
  const HANDLE event = NewEvent();
  {
    CHandle borrowed(event, false);
    CHandle copy = borrowed;
    EXPECT_FALSE(copy.Owns());
  }
  EXPECT_TRUE(IsOpenHandle(event));
  CloseHandle(event);
}

TEST(CHandle, ClosingKeepsTheLastError) {
  // Set again inside the block because CreateEventW may change the last error; after that only the
  // destructor runs before the check.
  SetLastError(1234);
  { CHandle holder(NewEvent()); SetLastError(1234); }
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST(CHandle, CountsAcrossThreads) {
  const HANDLE event = NewEvent();
  {
    CHandle shared(event);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&shared] {
        // Every pass raises and lowers the shared count twice. A lost update would leave a count
        // other than 1 or close the event early.
        for (int i = 0; i < 20000; ++i) {
          CHandle copy = shared;
          CHandle other;
          other = copy;
        }
      });
    }
    // The threads use shared by reference, so they must end before it goes out of scope.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(shared.UseCount(), 1);
    EXPECT_TRUE(IsOpenHandle(event));
  }
  EXPECT_FALSE(IsOpenHandle(event));
}

}  // namespace
}  // namespace ZARoz
