// The real pending-rename list of the test prefix and a real restart. These tests run alone (a
// restart carries out every pending rename of the prefix) and leave the list as they found it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_text.h"
#include "common/child_process_win.h"
#include "common/pending_renames_win.h"
#include "common/sandbox_win.h"
#include "common/text_printers.h"
#include "support/delete_on_reboot_win.h"

namespace ZARoz {
namespace {

using kesto::testing::ScratchDir;

using kesto::testing::U16;

using RawValue = kesto::testing::RawPendingRenames;

RawValue ReadPendingRenames() { return kesto::testing::ReadRealPendingRenames(); }

void WritePendingRenames(const RawValue& value) { ASSERT_TRUE(kesto::testing::WriteRealPendingRenames(value)); }

// The entries of the list.
std::vector<std::wstring> PendingEntries() { return kesto::testing::PendingEntriesOf(ReadPendingRenames()); }

bool HasPendingDeletion(const std::wstring& path) {
  const std::vector<std::wstring> entries = PendingEntries();
  for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
    if (_wcsicmp(entries[i].c_str(), (L"\\??\\" + path).c_str()) == 0 && entries[i + 1].empty()) return true;
  }
  return false;
}

using kesto::testing::Exists;

class PendingRenamesOfThePrefix : public ::testing::Test {
 protected:
  void SetUp() override { m_saved = ReadPendingRenames(); }
  void TearDown() override {
    WritePendingRenames(m_saved);
    EXPECT_EQ(ReadPendingRenames(), m_saved);
  }
  const RawValue& Saved() const { return m_saved; }

 private:
  RawValue m_saved;
};

TEST_F(PendingRenamesOfThePrefix, ScheduledFileIsListedAndCancelledAgain) {
  // On this platform transactions exist without a transacted registry open: the guard mutex serves.
  HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
  const bool transactedOpen = advapi != nullptr && GetProcAddress(advapi, "RegOpenKeyTransactedW") != nullptr;
  EXPECT_EQ(CDeleteOnReboot(u"x").UsesTransactions(), transactedOpen);

  // Outside the user's folders: deletions at the next restart are never scheduled there.
  ScratchDir dir{kesto::testing::ScratchPlace::kOutsideUserFolders};
  const std::wstring file = dir.Join(L"scheduled.txt");
  ASSERT_TRUE(kesto::testing::WriteTestFile(file, "x"));
  ASSERT_TRUE(ScheduleDeleteOnReboot(U16(file)));
  EXPECT_TRUE(HasPendingDeletion(file));
  EXPECT_TRUE(CancelDeleteOnReboot(U16(file)));
  EXPECT_FALSE(HasPendingDeletion(file));
  // The list is as before: when the pair was the only one, the value is gone.
  EXPECT_EQ(ReadPendingRenames(), Saved());
  EXPECT_TRUE(Exists(file));
}

TEST_F(PendingRenamesOfThePrefix, CancelKeepsTheOtherEntriesInOrder) {
  // Outside the user's folders: deletions at the next restart are never scheduled there.
  ScratchDir dir{kesto::testing::ScratchPlace::kOutsideUserFolders};
  const std::wstring a = dir.Join(L"a.txt"), b = dir.Join(L"b.txt"), c = dir.Join(L"c");
  ASSERT_TRUE(kesto::testing::WriteTestFile(a, "a"));
  ASSERT_TRUE(kesto::testing::WriteTestFile(b, "b"));
  ASSERT_TRUE(CreateDirectoryW(c.c_str(), nullptr));
  ASSERT_TRUE(ScheduleDeleteOnReboot(U16(a)));
  ASSERT_TRUE(ScheduleDeleteOnReboot(U16(b)));
  ASSERT_TRUE(ScheduleDeleteOnReboot(U16(c)));
  ASSERT_TRUE(ScheduleDeleteOnReboot(U16(b)));
  std::vector<std::wstring> expected = PendingEntries();
  ASSERT_GE(expected.size(), 8u);
  EXPECT_TRUE(CancelDeleteOnReboot(U16(b)));
  // Both pairs of b went; everything else stayed in its place.
  std::vector<std::wstring> withoutB;
  for (std::size_t i = 0; i < expected.size(); i += 2) {
    if (i + 1 < expected.size() && _wcsicmp(expected[i].c_str(), (L"\\??\\" + b).c_str()) == 0) continue;
    withoutB.push_back(expected[i]);
    if (i + 1 < expected.size()) withoutB.push_back(expected[i + 1]);
  }
  EXPECT_EQ(PendingEntries(), withoutB);
  EXPECT_TRUE(HasPendingDeletion(a));
  EXPECT_TRUE(HasPendingDeletion(c));
  EXPECT_TRUE(CancelDeleteOnReboot(U16(a)));
  EXPECT_TRUE(CancelDeleteOnReboot(U16(c)));
  EXPECT_EQ(ReadPendingRenames(), Saved());
}

TEST_F(PendingRenamesOfThePrefix, ProcessesChangingTheListAtOnceLoseNothing) {
  // Outside the user's folders: deletions at the next restart are never scheduled there.
  ScratchDir dir{kesto::testing::ScratchPlace::kOutsideUserFolders};
  constexpr int kWorkers = 3;
  constexpr int kFiles = 40;
  const std::wstring program = kesto::testing::BuiltProgramPath(L"pending_rename_worker.exe");
  std::vector<PROCESS_INFORMATION> workers;
  for (int w = 0; w < kWorkers; ++w) {
    std::wstring commandLine = kesto::testing::QuoteArgument(program) + L" " +
                               kesto::testing::QuoteArgument(dir.Path()) + L" w" + std::to_wstring(w) + L" " +
                               std::to_wstring(kFiles);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    CloseHandle(process.hThread);
    workers.push_back(process);
  }
  for (const PROCESS_INFORMATION& process : workers) {
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hProcess);
  }
  // Every odd-numbered file of every worker is listed exactly once, no even-numbered one.
  const std::vector<std::wstring> entries = PendingEntries();
  for (int w = 0; w < kWorkers; ++w) {
    for (int i = 0; i < kFiles; ++i) {
      const std::wstring source = L"\\??\\" + dir.Join(L"w" + std::to_wstring(w) + L"-" + std::to_wstring(i) + L".txt");
      int listed = 0;
      for (std::size_t e = 0; e + 1 < entries.size(); e += 2) {
        if (_wcsicmp(entries[e].c_str(), source.c_str()) == 0 && entries[e + 1].empty()) ++listed;
      }
      EXPECT_EQ(listed, i % 2) << "worker " << w << ", file " << i;
    }
  }
}

TEST_F(PendingRenamesOfThePrefix, RestartDeletesWhatIsScheduledAndSparesWhatWasCancelled) {
  // Outside the user's folders: deletions at the next restart are never scheduled there.
  ScratchDir dir{kesto::testing::ScratchPlace::kOutsideUserFolders};
  const std::wstring doomed = dir.Join(L"doomed.txt");
  const std::wstring spared = dir.Join(L"spared.txt");
  const std::wstring emptyDir = dir.Join(L"empty");
  const std::wstring keptDir = dir.Join(L"kept");
  ASSERT_TRUE(kesto::testing::WriteTestFile(doomed, "d"));
  ASSERT_TRUE(kesto::testing::WriteTestFile(spared, "s"));
  ASSERT_TRUE(CreateDirectoryW(emptyDir.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(keptDir.c_str(), nullptr));
  // What an earlier uninstallation left for deletion, then installed again and cancelled.
  ASSERT_TRUE(ScheduleDeleteOnReboot(U16(spared)));
  ASSERT_TRUE(ScheduleDeleteOnReboot(U16(doomed)));
  ASSERT_TRUE(ScheduleDeleteOnReboot(U16(keptDir)));
  ASSERT_TRUE(ScheduleDeleteOnReboot(U16(emptyDir)));
  ASSERT_TRUE(CancelDeleteOnReboot(U16(spared)));
  ASSERT_TRUE(CancelDeleteOnReboot(U16(keptDir)));

  // The restart carries out every pending rename of the prefix, also those of earlier tests; the
  // list is put back as it was afterwards.
  const kesto::testing::ChildResult restart = kesto::testing::RunChild(L"wineboot.exe -r", 60000);
  ASSERT_TRUE(restart.started);
  ASSERT_FALSE(restart.timedOut);

  EXPECT_FALSE(Exists(doomed));
  EXPECT_FALSE(Exists(emptyDir));
  EXPECT_TRUE(Exists(spared));
  EXPECT_EQ(kesto::testing::ReadTestFile(spared), "s");
  EXPECT_TRUE(Exists(keptDir));
  EXPECT_FALSE(HasPendingDeletion(doomed));
  EXPECT_FALSE(HasPendingDeletion(emptyDir));
}

}  // namespace
}  // namespace ZARoz
