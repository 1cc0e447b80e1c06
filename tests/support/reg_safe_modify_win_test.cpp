/*
 * Checks a guarded read-change-write of a registry value, from the names and hashes it relies on
 * to its retry and timeout limits. The tests derive a class that supplies key, value name and
 * change, then call Execute on a sandbox key. A fake set of system calls selects a transaction or
 * a named mutex as the guard, injects errors, scripts the clock and counts what was called. That
 * fake is shared by reference, so it is set up before Execute and its counters are read
 * afterwards. The last tests use the transaction, mutex and wait wrappers directly.
 */
#include "support/reg_safe_modify_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/safe_modify_fake_win.h"
#include "common/sandbox_win.h"
#include "common/text_printers.h"
#include "support/guard_name.h"
#include "support/sha1_win.h"

namespace ZARoz {
namespace {

using kesto::testing::FakeSystemCalls;
using kesto::testing::RegistrySandbox;

// Takes the digest as a reference to an array, so a buffer of another size does not compile. Each
// byte gives two lower-case digits, high half first: 0xAE becomes "ae".
std::string Hex(const std::uint8_t (&digest)[kSha1DigestSize]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : digest) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

TEST(Sha1, BothProvidersGiveTheStandardDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // A long input besides the empty and the three-byte one, so that a provider must also get data
  // spanning many hash blocks right.
  const std::string million(1000000, 'a');
  for (Sha1Provider provider : {Sha1Provider::kBest, Sha1Provider::kCng, Sha1Provider::kCryptoApi}) {
    for (const Case& c :
         {Case{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"}, Case{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
          Case{million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}}) {
      // Declared anew and zeroed for each run, so a provider that wrote nothing cannot pass with
      // the digest of the one before.
      std::uint8_t digest[kSha1DigestSize] = {};
      Sha1Digest(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size(), digest, provider);
      EXPECT_EQ(Hex(digest), c.digest) << "provider " << static_cast<int>(provider) << ", " << c.input.size()
                                       << " bytes";
    }
  }
}

TEST(GuardNameOfValue, PendingRenamesHasTheSameNameOnEveryVersion) {
  const std::u16string_view expected = u"Halvern-ZARoz-CRegSafeModify-Guard-45150DC24C566C9D69E778BD71FF42F8585C46D2";
  for (bool windows6 : {true, false}) {
    // The flag changes how the texts are prepared before hashing, yet for this key and value both
    // ways must end in one name. That name also names the mutex, and holders that compute
    // different names would not exclude each other.
    const ncstring name = ComputeGuardName(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                           u"PendingFileRenameOperations", windows6);
    EXPECT_EQ(name.size(), kGuardNameLength);
    EXPECT_EQ(name, expected) << "windows6 " << windows6;
  }
  // Before 6.0 the long spelling of the root and another case of the value name meet the same
  // mutex; from 6.0 on the texts are hashed as given.
  EXPECT_EQ(ComputeGuardName(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                             u"pendingfilerenameoperations", false),
            expected);
  EXPECT_NE(ComputeGuardName(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                             u"PendingFileRenameOperations", true),
            expected);
}

TEST(GuardNameOfValue, OtherKeysAreLoweredWithTheSystemBeforeVersion6) {
  // CharLowerW lowers beyond ASCII: both spellings meet.
  EXPECT_EQ(ComputeGuardName(u"HKCU\\Software\\\u00C4rger", u"V\u00C4L", false),
            ComputeGuardName(u"hkey_current_user\\software\\\u00E4rger", u"v\u00E4l", false));
  // With the flag set the same two spellings are hashed as they stand, so they must give different
  // names.
  EXPECT_NE(ComputeGuardName(u"HKCU\\Software\\\u00C4rger", u"V\u00C4L", true),
            ComputeGuardName(u"hkey_current_user\\software\\\u00E4rger", u"v\u00E4l", true));
}

// A modification of one value in a sandbox key, with the change given by the test.
class TestModify : public CRegSafeModify<ncvector<ncstring>> {
 public:
  TestModify(std::u16string keyPath, kesto::SeamRef<RegGuardCalls> calls)
      : CRegSafeModify(calls), m_keyPath(std::move(keyPath)) {}
  ncstring KeyPath() const override { return ncstring(std::u16string_view(m_keyPath)); }
  ncstring ValueName() const override { return u"List"; }
  // Called once per attempt that gets as far as reading the value, so a retried Execute calls it
  // repeatedly. The return value tells the base class whether to write the list back.
  bool ModifyValue(ncvector<ncstring>& list) override {
    ++modifications;
    seen.clear();
    list.ForEach([&](const ncstring& e) { seen.emplace_back(e.view()); });
    return change ? change(list) : false;
  }

  // Left unset, the value is read but not changed.
  std::function<bool(ncvector<ncstring>&)> change;
  // Counts over all attempts of an Execute, unlike seen, which holds the list of the latest
  // attempt.
  int modifications = 0;
  std::vector<std::u16string> seen;

 private:
  std::u16string m_keyPath;
};

bool AppendEntry(ncvector<ncstring>& list) {
  // Appending is not repeatable: a second attempt over a value already written would add the entry
  // twice. Tests whose commits fail and are retried use ReplaceWithAdded.
  list.emplace_back(std::u16string_view(u"added"));
  return true;
}

// Idempotent, so that attempts the fake transaction cannot undo leave the same result.
bool ReplaceWithAdded(ncvector<ncstring>& list) {
  list.clear();
  return AppendEntry(list);
}

bool ClearList(ncvector<ncstring>& list) {
  list.clear();
  return true;
}

// The registry modes: a kernel transaction (through the seam: the test platform has none that
// guards the registry), and the guard mutex of systems without one.
struct Mode {
  const char* name;
  bool windows6;
  // The transaction needs this and windows6 both set. With either one off, the mutex is the guard.
  bool transacted;
};

class SafeModify : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    calls.windows6 = GetParam().windows6;
    calls.transactedRegistry = GetParam().transacted;
  }
  // Returns the stored bytes, terminators included, so comparisons cover the exact size as well as
  // the text. The word for a missing value cannot be confused with the data these tests store.
  std::string Raw(const wchar_t* name) {
    DWORD type = 0;
    std::string data;
    return sandbox.GetRaw(name, type, data) ? data : std::string("<missing>");
  }

  RegistrySandbox sandbox;
  FakeSystemCalls calls;
};

TEST_P(SafeModify, UnchangedValueIsNotWritten) {
  TestModify modify(sandbox.KeyPath(), calls);
  EXPECT_FALSE(modify.Execute());
  EXPECT_EQ(modify.modifications, 1);
  EXPECT_TRUE(modify.seen.empty());  // a missing value reads as an empty list
  EXPECT_EQ(Raw(L"List"), "<missing>");
  // Holds under a transaction too: when the change function declines, the transaction ends without
  // a commit.
  EXPECT_EQ(calls.commits, 0);
  // Looks for this one name instead of requiring an empty record, because a transaction writes the
  // guard value before the list is read.
  for (const std::wstring& name : calls.registry.valuesSet) EXPECT_NE(name, L"List");
  EXPECT_TRUE(calls.registry.valuesDeleted.empty());
}

TEST_P(SafeModify, ChangedValueIsWrittenAsMultiStringAndTheGuardValueRemoved) {
  // The literal's own terminator supplies the second zero that ends a multi-string, and sizeof
  // counts it: 3 + 1 + 3 + 1 + 1 = 9 characters, 18 bytes.
  const wchar_t existing[] = L"one\0two\0";
  sandbox.SetRaw(L"List", REG_MULTI_SZ, existing, sizeof(existing));
  TestModify modify(sandbox.KeyPath(), calls);
  modify.change = AppendEntry;
  EXPECT_TRUE(modify.Execute());
  EXPECT_EQ(modify.seen, (std::vector<std::u16string>{u"one", u"two"}));
  const wchar_t expected[] = L"one\0two\0added\0";
  EXPECT_EQ(Raw(L"List"), std::string(reinterpret_cast<const char*>(expected), sizeof(expected)));
  const ncstring guard = modify.GuardName();
  EXPECT_EQ(Raw(reinterpret_cast<const wchar_t*>(guard.c_str())), "<missing>");
  EXPECT_EQ(calls.commits, GetParam().transacted ? 1 : 0);
  if (GetParam().transacted) {
    // The guard value is the transaction's first write.
    ASSERT_FALSE(calls.registry.valuesSet.empty());
    // The guard write has to come first, because that is where two transactions on the same value
    // collide, before either has read the list.
    EXPECT_EQ(calls.registry.valuesSet.front(), reinterpret_cast<const wchar_t*>(guard.c_str()));
    EXPECT_TRUE(calls.mutexNames.empty());
  } else {
    EXPECT_EQ(calls.mutexNames,
              std::vector<std::wstring>{L"Local\\" + std::wstring(reinterpret_cast<const wchar_t*>(guard.c_str()))});
  }
}

TEST_P(SafeModify, EmptiedListDeletesTheValue) {
  const wchar_t existing[] = L"one\0";
  sandbox.SetRaw(L"List", REG_MULTI_SZ, existing, sizeof(existing));
  TestModify modify(sandbox.KeyPath(), calls);
  modify.change = ClearList;
  EXPECT_TRUE(modify.Execute());
  EXPECT_EQ(Raw(L"List"), "<missing>");
  // An emptied list must lead to a deletion alone, not to an empty multi-string written first.
  for (const std::wstring& name : calls.registry.valuesSet) EXPECT_NE(name, L"List");
}

TEST_P(SafeModify, ValueOfAnotherTypeEndsWithItsError) {
  const DWORD number = 7;
  sandbox.SetRaw(L"List", REG_DWORD, &number, sizeof(number));
  TestModify modify(sandbox.KeyPath(), calls);
  modify.change = AppendEntry;
  try {
    modify.Execute();
    // FAIL returns from the test without throwing, so the handler below does not catch it.
    FAIL() << "no exception";
  } catch (const RegException& e) {
    EXPECT_EQ(e.ErrorCode(), static_cast<std::uint32_t>(ERROR_INVALID_DATATYPE));
  }
  // The type is checked before the change function runs, so no list is ever built from foreign
  // data.
  EXPECT_EQ(modify.modifications, 0);
}

TEST_P(SafeModify, NonRetryableFailureEndsTheFirstAttempt) {
  // Access denied while writing (the guard value under a transaction, else the value itself).
  calls.registry.setValueError = ERROR_ACCESS_DENIED;
  calls.registry.setValueFailures = 100;
  TestModify modify(sandbox.KeyPath(), calls);
  modify.change = AppendEntry;
  try {
    modify.Execute();
    FAIL() << "no exception";
  } catch (const RegException& e) {
    EXPECT_EQ(e.ErrorCode(), 5u);
    EXPECT_EQ(e.CallName(), u"RegSetValueExW()");
  }
  // 100 failures were armed and one was used, which shows a single write attempt. A retry would
  // have lowered the count further.
  EXPECT_EQ(calls.registry.setValueFailures, 99);
  EXPECT_EQ(calls.transactionsCreated, GetParam().transacted ? 1 : 0);
}

TEST_P(SafeModify, KeyThatCannotBeOpenedIsNotRetried) {
  calls.registry.openError = ERROR_ACCESS_DENIED;
  // The same code is retried when a write returns it, as the collision test shows, but not when
  // opening the key does. Both ways of opening are made to fail so that each mode meets an error.
  calls.registry.transactedOpenError = kErrorTransactionNotActive;
  TestModify modify(sandbox.KeyPath(), calls);
  EXPECT_THROW(modify.Execute(), RegException);
  // An upper limit instead of an exact count, since the mutex modes create no transaction at all.
  EXPECT_LE(calls.transactionsCreated, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, SafeModify,
                         ::testing::Values(Mode{"Transaction", true, true},
                                           Mode{"MutexWithoutTransactedRegistry", true, false},
                                           Mode{"MutexBeforeVersion6", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The retry rule under a transaction.
class SafeModifyRetry : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.windows6 = true;
    calls.transactedRegistry = true;
  }
  RegistrySandbox sandbox;
  FakeSystemCalls calls;
};

TEST_F(SafeModifyRetry, CollisionsAreRetriedUntilTheAttemptSucceeds) {
  // Three attempts collide in a registry call, two more at the commit; the sixth goes through.
  calls.registry.setValueError = kErrorTransactionNotActive;
  // Attempts 1 to 3 fail at the guard write and do not reach the change function. Attempts 4 and 5
  // change the list and fail at the commit, and attempt 6 succeeds.
  calls.registry.setValueFailures = 3;
  calls.commitError = kErrorTransactionAlreadyAborted;
  calls.commitFailures = 2;
  TestModify modify(sandbox.KeyPath(), calls);
  modify.change = ReplaceWithAdded;
  EXPECT_TRUE(modify.Execute());
  EXPECT_EQ(calls.transactionsCreated, 6);
  EXPECT_EQ(modify.modifications, 3);  // the attempts that got past the guard write
  // Counts commit calls, failed ones included: two collisions and the success.
  EXPECT_EQ(calls.commits, 3);
  DWORD type = 0;
  std::string data;
  ASSERT_TRUE(sandbox.GetRaw(L"List", type, data));
  const wchar_t expected[] = L"added\0";
  EXPECT_EQ(data, std::string(reinterpret_cast<const char*>(expected), sizeof(expected)));
}

TEST_F(SafeModifyRetry, TenRetriesAreAlwaysAllowedLaterOnesOnlyWithinFiveSeconds) {
  struct Case {
    const char* name;
    DWORD elapsedAfterStart;
    bool aborted;
  };
  for (const Case& c : {Case{"2 s", 2000, false}, Case{"just under 5 s", 4999, false}, Case{"5 s", 5000, true},
                        Case{"6 s", 6000, true}}) {
    SCOPED_TRACE(c.name);
    // A new fake for each row, because the armed failures are used up and the counters grow while
    // a row runs.
    FakeSystemCalls local;
    local.windows6 = true;
    local.transactedRegistry = true;
    // Every commit collides until the twelfth attempt; the clock starts near the wrap of the
    // tick count and says elapsedAfterStart for every later reading.
    local.commitError = kErrorTransactionAlreadyAborted;
    // Eleven failures reach just past the limit: after the first ten a retry is allowed whatever
    // the clock says, and at the eleventh the elapsed time decides.
    local.commitFailures = 11;
    const DWORD start = 0xFFFFFF00u;
    // Call 0 is the reading at the start. Adding 2000 to 0xFFFFFF00 wraps to 1744, and the
    // unsigned difference is still 2000, so the elapsed time must be computed by subtraction and
    // not by comparing the two readings.
    local.clock = [&](int call) { return call == 0 ? start : start + c.elapsedAfterStart; };
    TestModify modify(sandbox.KeyPath(), local);
    modify.change = ReplaceWithAdded;
    if (c.aborted) {
      try {
        modify.Execute();
        FAIL() << "no exception";
      } catch (const TransactionAborted& e) {
        EXPECT_EQ(e.Description(), u"Unable to complete the transaction.");
      }
      EXPECT_EQ(local.transactionsCreated, 11);  // the eleventh failure is not retried
    } else {
      EXPECT_TRUE(modify.Execute());
      EXPECT_EQ(local.transactionsCreated, 12);
    }
  }
}

TEST_F(SafeModifyRetry, OtherCodesOfTheCommitAreNotRetried) {
  calls.commitError = kErrorTransactionNotActive;  // retryable only from a registry call
  // One failure is enough: a second attempt would succeed, no exception would come, and FAIL would
  // report it.
  calls.commitFailures = 1;
  TestModify modify(sandbox.KeyPath(), calls);
  modify.change = AppendEntry;
  try {
    modify.Execute();
    FAIL() << "no exception";
  } catch (const TransactionException& e) {
    EXPECT_EQ(e.ErrorCode(), 6701u);
    EXPECT_EQ(e.CallName(), u"CommitTransaction()");
  }
  EXPECT_EQ(calls.transactionsCreated, 1);
}

TEST_F(SafeModifyRetry, UnimplementedTransactedOpenFallsBackToTheGuardMutex) {
  // Says that the call itself is not available, which is no collision. The missing function is
  // noted once and the same Execute goes on with the mutex, leaving the transaction uncommitted.
  calls.registry.transactedOpenError = ERROR_CALL_NOT_IMPLEMENTED;
  TestModify modify(sandbox.KeyPath(), calls);
  modify.change = AppendEntry;
  EXPECT_TRUE(modify.Execute());
  EXPECT_EQ(calls.notedMissing, 1);
  EXPECT_EQ(calls.mutexNames.size(), 1u);
  EXPECT_EQ(calls.commits, 0);
  DWORD type = 0;
  std::string data;
  EXPECT_TRUE(sandbox.GetRaw(L"List", type, data));
}

TEST(SafeModifyChecks, RetryAndWaitLimits) {
  FakeSystemCalls calls;
  // Execute is not called here, so the key path is not opened. The limits are asked for directly.
  TestModify modify(u"HKCU\\Software\\KestoTests\\unused", calls);
  EXPECT_EQ(modify.MinimumAttempts(), 10u);
  EXPECT_EQ(modify.TimeLimitMs(), 5000u);
  // Below ten retries the elapsed time does not count, not even 100000 ms. From the tenth on, 4999
  // ms passes and 5000 ms throws.
  EXPECT_NO_THROW(modify.CheckRetry(9, 100000));
  EXPECT_NO_THROW(modify.CheckRetry(10, 4999));
  EXPECT_THROW(modify.CheckRetry(10, 5000), TransactionAborted);
  EXPECT_EQ(modify.RemainingWait(0), 5000u);
  EXPECT_EQ(modify.RemainingWait(4999), 1u);
  try {
    // At the limit it throws instead of returning 0, so a caller that gets a number has time left
    // to wait.
    modify.RemainingWait(5000);
    FAIL() << "no exception";
  } catch (const MutexAcquireTimeout& e) {
    EXPECT_EQ(e.Description(), u"Unable to acquire exclusive access.");
  }
}

// The guard mutex held by another thread of this process, as another installer would hold it.
// The holder takes a number from the shared sequence just before it lets the mutex go, so that a
// write guarded by the mutex can show it came after.
class MutexHolder {
 public:
  MutexHolder(const std::wstring& name, DWORD holdMs, bool abandon, std::atomic<int>* sequence = nullptr) {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Copies the captures, so the thread has its own name string and does not depend on the
    // constructor's arguments. The sequence is copied as a pointer, and its target must outlive
    // the holder.
    m_thread = std::thread([=, this] {
      // Initial ownership is granted to the call that creates the mutex, so the holder must be
      // built before the code under test opens the same name.
      HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
      SetEvent(ready);
      Sleep(holdMs);
      if (sequence) m_releasedAt = ++*sequence;
      // Without the release the mutex stays owned until the thread ends, and Windows then reports
      // it to the next waiter as abandoned.
      if (!abandon) ReleaseMutex(mutex);
      CloseHandle(mutex);
    });
    // The constructor returns after the thread has made its mutex, so a test can start Execute at
    // once and meet a guard that is already taken.
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
  }
  ~MutexHolder() { Join(); }
  // The number the holder took on letting go; waits for the holder to end.
  int ReleasedAt() {
    Join();
    return m_releasedAt;
  }

 private:
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }
  std::thread m_thread;
  // Written by the holder thread and read after joining it, so it needs no atomic type.
  int m_releasedAt = 0;
};

class SafeModifyMutex : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.windows6 = false;
    // A temporary object computes the name. The flag has to be set before, since the guard name
    // can depend on it.
    mutexName = L"Local\\" + Wide(TestModify(sandbox.KeyPath(), calls).GuardName());
  }
  // The cast relies on wchar_t having 16 bits, as it does on Windows.
  static std::wstring Wide(const ncstring& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
  RegistrySandbox sandbox;
  FakeSystemCalls calls;
  std::wstring mutexName;
};

TEST_F(SafeModifyMutex, WritesOnlyAfterTheOtherHolderReleased) {
  std::atomic<int> sequence{0};
  // 300 ms is long enough for Execute to find the mutex taken and far below its limit of 5000 ms.
  MutexHolder holder(mutexName, 300, false, &sequence);
  TestModify modify(sandbox.KeyPath(), calls);
  int changedAt = 0;
  modify.change = [&](ncvector<ncstring>& list) {
    // Both sides draw from one counter, so the larger number belongs to the later event. This
    // shows the order without measuring time.
    changedAt = ++sequence;
    return AppendEntry(list);
  };
  EXPECT_TRUE(modify.Execute());
  const int releasedAt = holder.ReleasedAt();
  // 0 is the starting value and would mean that the holder took no number, which would make the
  // comparison below worthless.
  ASSERT_NE(releasedAt, 0);
  EXPECT_GT(changedAt, releasedAt) << "the value was changed while the other holder had the guard";
  EXPECT_EQ(modify.modifications, 1);
}

TEST_F(SafeModifyMutex, AbandonedMutexCountsAsAcquired) {
  std::atomic<int> sequence{0};
  MutexHolder holder(mutexName, 200, true, &sequence);
  TestModify modify(sandbox.KeyPath(), calls);
  int changedAt = 0;
  modify.change = [&](ncvector<ncstring>& list) {
    changedAt = ++sequence;
    return AppendEntry(list);
  };
  EXPECT_TRUE(modify.Execute());
  const int releasedAt = holder.ReleasedAt();
  ASSERT_NE(releasedAt, 0);
  EXPECT_GT(changedAt, releasedAt);
}

TEST_F(SafeModifyMutex, GivesUpFiveSecondsAfterTheStart) {
  // Holds for longer than the 1000 ms allowed below, so Execute cannot get the mutex in time and
  // pass by accident.
  MutexHolder holder(mutexName, 1500, false);
  // Start, then 4990 ms later (a real wait of 10 ms), then 5000 ms.
  calls.clock = [](int call) { return call == 0 ? DWORD{100} : call == 1 ? DWORD{5090} : DWORD{5100}; };
  TestModify modify(sandbox.KeyPath(), calls);
  modify.change = AppendEntry;
  // Read from the system and not from the scripted clock: it shows that the real wait followed the
  // remaining 10 ms and not the full 5000.
  const ULONGLONG before = GetTickCount64();
  EXPECT_THROW(modify.Execute(), MutexAcquireTimeout);
  EXPECT_LT(GetTickCount64() - before, 1000u);
  EXPECT_EQ(modify.modifications, 0);
}

TEST(KernelObjects, TransactionsNeedVersion6) {
  FakeSystemCalls calls;
  calls.windows6 = false;
  try {
    CTransactionCreate create(calls);
    FAIL() << "no exception";
  } catch (const TransactionException& e) {
    EXPECT_EQ(e.ErrorCode(), 50u);
    EXPECT_EQ(e.CallName(), u"CreateTransaction()");
  }
  EXPECT_EQ(calls.transactionsCreated, 0);
  try {
    // The null handle plays no part: the expected code is 50, as for the creation above, so the
    // version decides.
    CTransactionCommit commit(nullptr, calls);
    FAIL() << "no exception";
  } catch (const TransactionException& e) {
    EXPECT_EQ(e.ErrorCode(), 50u);
    EXPECT_EQ(e.CallName(), u"CommitTransaction()");
  }
}

TEST(KernelObjects, MutexIsCreatedThenOpenedAndWaitsReportTheirResult) {
  const std::wstring name = L"Local\\KestoTest-" + kesto::testing::UniqueName();
  const std::u16string name16(name.begin(), name.end());
  CMutexCreate first(name16);
  EXPECT_EQ(first.State(), CMutexCreate::kCreated);
  EXPECT_EQ(CWait(first.Get(), 0).Result(), static_cast<DWORD>(WAIT_OBJECT_0));  // recursive ownership
  // Undoes the wait above. The ownership from the creation remains, and the other thread must run
  // into it.
  ReleaseMutex(first.Get());
  // A second thread is needed because a mutex lets its owner through again, so a wait on this
  // thread would succeed.
  std::thread other([&] {
    CMutexCreate second(name16);
    EXPECT_EQ(second.State(), CMutexCreate::kOpened);
    EXPECT_EQ(CWait(second.Get(), 0).Result(), static_cast<DWORD>(WAIT_TIMEOUT));
  });
  other.join();
  // Gives up the ownership that came with the creation, so the mutex is free when its handle goes.
  ReleaseMutex(first.Get());
  try {
    CWait wait(nullptr, 0);
    FAIL() << "no exception";
  } catch (const WaitException& e) {
    EXPECT_EQ(e.CallName(), u"WaitForSingleObjectEx()");
    EXPECT_NE(e.ErrorCode(), 0u);
  }
  try {
    CMutexCreate bad(u"Local\\a\\b");
    FAIL() << "no exception";
  } catch (const MutexException& e) {
    EXPECT_EQ(e.CallName(), u"CreateMutexW()");
  }
}

}  // namespace
}  // namespace ZARoz
