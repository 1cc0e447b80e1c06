/*
 * Tests the counted enabling of a privilege in the process token. The tests set what a
 * ProcessPrivilege or its scoped holder reports (state, hold count, failed call) against the token
 * itself, which IsEnabled reads anew each time. That token belongs to the whole test process, so
 * what one test leaves enabled or disabled is what the next one finds.
 */
#include "security/process_privilege_win.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "security/token_win.h"
#include "support/datavect.h"

namespace kesto {
namespace {

// Whether the process token has the privilege enabled right now.
bool IsEnabled(const wchar_t* name) {
  LUID luid{};
  // A name the system does not know counts as not enabled.
  if (!LookupPrivilegeValueW(nullptr, name, &luid)) return false;
  const ZARoz::CHandle token = OpenProcessTokenForQuery();
  datavect<std::uint8_t> buffer;
  ReadTokenInformation(token.Get(), TokenPrivileges, buffer);
  // The entries lie inside the buffer, so it must outlive this pointer.
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    const LUID& entry = privileges->Privileges[i].Luid;
    if (entry.LowPart == luid.LowPart && entry.HighPart == luid.HighPart) {
      // A token lists disabled privileges too, so finding the entry is not enough.
      return (privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
  }
  // Absent from the token gives the same false as present but disabled.
  return false;
}

TEST(ProcessPrivilege, HoldsNestAndTheLastReleaseDisables) {
  ProcessPrivilege shutdown(u"SeShutdownPrivilege");
  // Without this starting point the later checks could not show that Acquire made the change.
  ASSERT_FALSE(IsEnabled(L"SeShutdownPrivilege"));
  EXPECT_EQ(shutdown.GetState(), ProcessPrivilege::kNotExamined);
  ASSERT_TRUE(shutdown.Acquire());
  EXPECT_EQ(shutdown.GetState(), ProcessPrivilege::kEnabled);
  EXPECT_TRUE(IsEnabled(L"SeShutdownPrivilege"));
  ASSERT_TRUE(shutdown.Acquire());
  EXPECT_EQ(shutdown.HoldCount(), 2u);
  // The count goes from 2 to 1, so the privilege stays on; the next release reaches 0 and turns it
  // off.
  shutdown.Release();
  EXPECT_TRUE(IsEnabled(L"SeShutdownPrivilege"));
  shutdown.Release();
  EXPECT_FALSE(IsEnabled(L"SeShutdownPrivilege"));
  EXPECT_EQ(shutdown.GetState(), ProcessPrivilege::kDisabled);
  // Again from the disabled state.
  ASSERT_TRUE(shutdown.Acquire());
  EXPECT_TRUE(IsEnabled(L"SeShutdownPrivilege"));
  shutdown.Release();
  EXPECT_FALSE(IsEnabled(L"SeShutdownPrivilege"));
}

// The state before the first Acquire is not restored: the privilege stays off in this process
// afterwards.
TEST(ProcessPrivilege, AlreadyEnabledIsDisabledByTheLastRelease) {
  // SeChangeNotifyPrivilege is enabled in every token.
  ASSERT_TRUE(IsEnabled(L"SeChangeNotifyPrivilege"));
  ProcessPrivilege changeNotify(u"SeChangeNotifyPrivilege");
  ASSERT_TRUE(changeNotify.Acquire());
  changeNotify.Release();
  EXPECT_FALSE(IsEnabled(L"SeChangeNotifyPrivilege"));
}

TEST(ProcessPrivilege, APrivilegeTheTokenDoesNotHave) {
  // Known to the system, but not given to administrators.
  ProcessPrivilege symbolicLink(u"SeCreateTokenPrivilege");
  // Cleared so that the error checked below can only come from Acquire.
  SetLastError(0);
  EXPECT_FALSE(symbolicLink.Acquire());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
  EXPECT_EQ(symbolicLink.GetState(), ProcessPrivilege::kFailed);
  // No call is named for a privilege that is merely not held; the unknown name further down does
  // name one.
  EXPECT_TRUE(symbolicLink.FailedCall().empty());
  // Asked again, it answers from its state.
  SetLastError(0);
  EXPECT_FALSE(symbolicLink.Acquire());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));

  ProcessPrivilege unknown(u"SeKestoNoSuchPrivilege");
  EXPECT_FALSE(unknown.Acquire());
  EXPECT_EQ(unknown.FailedCall(), u"LookupPrivilegeValue()");
  // Compares with the last error Acquire left behind, so nothing that changes it may come in
  // between.
  EXPECT_EQ(unknown.FailedError(), GetLastError());
  EXPECT_NE(unknown.FailedError(), 0u);
}

TEST(ProcessPrivilege, ScopedHolder) {
  {
    ProcessPrivilegeHolder holder(SeTakeOwnershipPrivilege());
    EXPECT_FALSE(holder.Held());
    ASSERT_TRUE(holder.Enable());
    ASSERT_TRUE(holder.Enable());  // acquired once
    // The second Enable succeeds without adding a hold, so the holder's single release brings the
    // count back to 0.
    EXPECT_EQ(SeTakeOwnershipPrivilege().HoldCount(), 1u);
    EXPECT_TRUE(IsEnabled(L"SeTakeOwnershipPrivilege"));
  }
  EXPECT_FALSE(IsEnabled(L"SeTakeOwnershipPrivilege"));
  EXPECT_EQ(SeTakeOwnershipPrivilege().HoldCount(), 0u);
  {
    // Declared before its holder, so it is destroyed after it.
    ProcessPrivilege createToken(u"SeCreateTokenPrivilege");
    ProcessPrivilegeHolder failing(createToken);
    EXPECT_FALSE(failing.Enable());
    EXPECT_FALSE(failing.Held());
  }  // nothing to release
}

// Four threads make 50 passes each, 200 in all, on one shared object; a lost count update could
// leave the total off 0 or the privilege on.
TEST(ProcessPrivilege, SafeFromManyThreads) {
  ProcessPrivilege& backup = SeBackupPrivilege();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&backup] {
      for (int i = 0; i < 50; ++i) {
        ProcessPrivilegeHolder holder(backup);
        holder.Enable();
      }
    });
  }
  // The count is final only once every thread has ended.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(backup.HoldCount(), 0u);
  EXPECT_FALSE(IsEnabled(L"SeBackupPrivilege"));
}

// Nothing is acquired here, so the token need not hold these privileges.
TEST(ProcessPrivilege, TheProgramsPrivileges) {
  EXPECT_EQ(std::u16string_view(SeSecurityPrivilege().Name()), u"SeSecurityPrivilege");
  EXPECT_EQ(std::u16string_view(SeRestorePrivilege().Name()), u"SeRestorePrivilege");
  EXPECT_EQ(std::u16string_view(SeTcbPrivilege().Name()), u"SeTcbPrivilege");
  EXPECT_EQ(std::u16string_view(SeShutdownPrivilege().Name()), u"SeShutdownPrivilege");
  EXPECT_EQ(std::u16string_view(SeDebugPrivilege().Name()), u"SeDebugPrivilege");
  EXPECT_EQ(std::u16string_view(SeCreateGlobalPrivilege().Name()), u"SeCreateGlobalPrivilege");
}

}  // namespace
}  // namespace kesto
