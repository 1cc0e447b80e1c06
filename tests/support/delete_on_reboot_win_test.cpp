/*
 * Checks how deletions at the next restart are scheduled and cancelled, without touching the real
 * list. The fixture sends registry access for the Session Manager key to a sandbox key, while the
 * fake system calls record schedules, mutex names and commits and can be told to fail. Tests set
 * the list, call the function with the fake calls, then compare the raw list and the records. The
 * tests of path forms and of the user's folders ask the real system instead, using scratch
 * directories where they need files.
 */
#include "common/test_text.h"
#include "support/delete_on_reboot_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pending_renames_win.h"
#include "common/safe_modify_fake_win.h"
#include "common/sandbox_win.h"
#include "common/text_printers.h"
#include "support/user_writable_folders.h"

namespace ZARoz {
namespace {

using kesto::testing::FakeSystemCalls;
using kesto::testing::RegistrySandbox;
using kesto::testing::ScratchDir;

using kesto::testing::U16;
using kesto::testing::Wide;

std::string MultiString(const std::vector<std::wstring>& entries) {
  return kesto::testing::PendingRenamesOf(entries).data;
}

// The Session Manager key is a sandbox key here; cancels are guarded as on this platform (the
// guard mutex), schedules only recorded.
class DeleteOnReboot : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.registry.Redirect(L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", sandbox.Root(),
                            Wide(sandbox.Subkey()));
  }
  void SetList(const std::vector<std::wstring>& entries) {
    const std::string data = MultiString(entries);
    sandbox.SetRaw(L"PendingFileRenameOperations", REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()));
  }
  // A missing value reads as "<missing>", which keeps it apart from a value that is there but
  // lists nothing.
  std::string List() {
    DWORD type = 0;
    std::string data;
    return sandbox.GetRaw(L"PendingFileRenameOperations", type, data) ? data : "<missing>";
  }

  RegistrySandbox sandbox;
  FakeSystemCalls calls;
};

TEST_F(DeleteOnReboot, CancelRemovesThePathsDeletionsWithTheSystemsComparison) {
  struct Case {
    const char* name;
    std::vector<std::wstring> before;
    std::wstring path;
    std::vector<std::wstring> after;
  };
  for (const Case& c : std::vector<Case>{
           {"rename kept, case ignored",
            {L"\\??\\Q:\\A\\x", L"", L"\\??\\Q:\\B\\y", L"Q:\\B\\z"},
            L"Q:\\A\\X",
            {L"\\??\\Q:\\B\\y", L"Q:\\B\\z"}},
           {"case ignored beyond ASCII",
            {L"\\??\\Q:\\\u00C4rger\\x", L"", L"\\??\\Q:\\y", L""},
            L"q:\\\u00E4RGER\\X",
            {L"\\??\\Q:\\y", L""}},
           {"extended-length path", {L"\\??\\Q:\\A\\x", L"", L"\\??\\Q:\\A\\x", L""}, L"\\\\?\\Q:\\A\\x", {}},
           {"other path", {L"\\??\\Q:\\A\\y", L""}, L"Q:\\A\\x", {L"\\??\\Q:\\A\\y", L""}},
       }) {
    SCOPED_TRACE(c.name);
    SetList(c.before);
    // The fake keeps its records across the loop, so they are emptied to count the writes of this
    // case alone.
    calls.registry.valuesSet.clear();
    calls.registry.valuesDeleted.clear();
    EXPECT_TRUE(CancelDeleteOnReboot(U16(c.path), calls));
    // When no pair is left the value itself must be deleted, not written back empty.
    EXPECT_EQ(List(), c.after.empty() ? std::string("<missing>") : MultiString(c.after));
    const bool changed = c.after != c.before;
    // A change takes exactly one write or one deletion of the value; a path that is not listed
    // causes neither.
    EXPECT_EQ(calls.registry.valuesSet.size() + calls.registry.valuesDeleted.size(), changed ? 1u : 0u);
  }
}

TEST_F(DeleteOnReboot, CancelWithoutTheValueSucceedsAndWritesNothing) {
  EXPECT_TRUE(CancelDeleteOnReboot(u"Q:\\A\\x", calls));
  EXPECT_EQ(List(), "<missing>");
  EXPECT_TRUE(calls.registry.valuesSet.empty());
  EXPECT_TRUE(calls.registry.valuesDeleted.empty());
}

// A run that writes many files looks at the list once per file through one probe: one open of the
// key for all looks, and every look sees the list as it is now.
TEST_F(DeleteOnReboot, AProbeKeepsTheKeyOpenAndReadsTheListAfreshAtEachLook) {
  PendingRenamesProbe probe(calls);
  calls.registry.openError = ERROR_ACCESS_DENIED;
  EXPECT_TRUE(probe.MayNameAnything());  // a key that cannot be opened may list anything
  calls.registry.openError = 0;
  const int opensBefore = calls.registry.opens;
  EXPECT_TRUE(CancelDeleteOnReboot(u"Q:\\A\\x", calls, nullptr, &probe));  // no list: nothing to do
  // The failed open must not be remembered: the probe tries again, and that is the one open
  // counted. With no list there is nothing to change, so the cancel adds none of its own.
  EXPECT_EQ(calls.registry.opens, opensBefore + 1);

  SetList({L"\\??\\Q:\\A\\x", L"", L"\\??\\Q:\\A\\y", L""});
  std::vector<RemovedPendingDeletion> removed;
  EXPECT_TRUE(CancelDeleteOnReboot(u"Q:\\A\\x", calls, &removed, &probe));  // the list set since is seen
  EXPECT_EQ(List(), MultiString({L"\\??\\Q:\\A\\y", L""}));
  // One record for the one pair taken out; the pair of y stays and is not reported.
  EXPECT_EQ(removed.size(), 1u);

  // The length is given because the literal consists of zero bytes, which would end it as a C
  // string at once.
  sandbox.SetRaw(L"PendingFileRenameOperations", REG_MULTI_SZ, "\0\0\0\0", 4);  // a list of no entries
  // Counted anew, because the cancel above may have opened the key itself to change the list.
  const int opensBeforeEmpty = calls.registry.opens;
  calls.registry.valuesSet.clear();
  calls.registry.valuesDeleted.clear();
  EXPECT_TRUE(CancelDeleteOnReboot(u"Q:\\A\\y", calls, nullptr, &probe));
  EXPECT_FALSE(probe.MayNameAnything());
  EXPECT_EQ(calls.registry.opens, opensBeforeEmpty);  // seen through the kept handle
  EXPECT_TRUE(calls.registry.valuesSet.empty());
  EXPECT_TRUE(calls.registry.valuesDeleted.empty());
}

TEST_F(DeleteOnReboot, FailuresAreReportedOnlyByTheResult) {
  SetList({L"\\??\\Q:\\A\\x", L""});
  calls.registry.openError = ERROR_ACCESS_DENIED;  // no write access to the key
  EXPECT_FALSE(CancelDeleteOnReboot(u"Q:\\A\\x", calls));
  calls.registry.openError = 0;
  calls.scheduleError = ERROR_ACCESS_DENIED;
  EXPECT_FALSE(ScheduleDeleteOnReboot(u"Q:\\A\\x", calls));
  // Neither failed call may leave a trace in the list.
  EXPECT_EQ(List(), MultiString({L"\\??\\Q:\\A\\x", L""}));
}

TEST_F(DeleteOnReboot, CancelUnderATransactionCommitsTheChange) {
  calls.transactedRegistry = true;
  SetList({L"\\??\\Q:\\A\\x", L"", L"\\??\\Q:\\A\\y", L""});
  EXPECT_TRUE(CancelDeleteOnReboot(u"Q:\\A\\x", calls));
  EXPECT_EQ(List(), MultiString({L"\\??\\Q:\\A\\y", L""}));
  EXPECT_EQ(calls.commits, 1);
  // The transaction takes the place of the guard mutex, so no mutex may have been asked for.
  EXPECT_TRUE(calls.mutexNames.empty());
}

TEST(DeleteOnRebootPath, IsAbsoluteAndLongWhereItExists) {
  ScratchDir dir;
  const std::wstring longName = dir.Join(L"A long file name.txt");
  ASSERT_TRUE(kesto::testing::WriteTestFile(longName, "x"));
  wchar_t shortName[MAX_PATH];
  ASSERT_NE(GetShortPathNameW(longName.c_str(), shortName, MAX_PATH), 0u);
  // The test proves something only where the volume makes short names; elsewhere both names are
  // equal and it stops here.
  ASSERT_NE(std::wstring(shortName), longName);
  EXPECT_EQ(CDeleteOnReboot(U16(shortName)).Path(), U16(longName));

  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
  EXPECT_EQ(CDeleteOnReboot(u"A long file name.txt").Path(), U16(longName));
  // A path that does not exist yet keeps its absolute form, short names and all.
  EXPECT_EQ(CDeleteOnReboot(u"NEWDIR~1\\later.txt").Path(), U16(dir.Join(L"NEWDIR~1\\later.txt")));
  // The directory is left before dir is destroyed, since Windows does not delete a current
  // directory.
  SetCurrentDirectoryW(previous);
}

TEST(DeleteOnRebootPath, LongerThanTheFirstFieldIsReadWhole) {
  ScratchDir dir;
  std::wstring path = L"\\\\?\\" + dir.Path();
  // Each round adds 61 characters and creates that level, since a parent must exist before its
  // child. From 60 characters it takes six rounds and ends at 426.
  while (path.size() < 400) {
    path += L"\\" + std::wstring(60, L'd');
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  }
  EXPECT_EQ(CDeleteOnReboot(U16(path)).Path(), U16(path));
}

TEST_F(DeleteOnReboot, ScheduleNamesTheNormalisedPathAndTakesTheGuardWithoutTransactions) {
  ScratchDir dir;
  // The folder sub does not exist: "." and ".." are resolved in the text of the path alone.
  EXPECT_TRUE(ScheduleDeleteOnReboot(U16(dir.Path() + L"\\.\\sub\\..\\file.txt"), calls));
  EXPECT_EQ(calls.events, std::vector<std::wstring>{L"schedule " + dir.Join(L"file.txt")});
  // The name is taken from an object for another path, "x", so the match shows that the guard does
  // not depend on the path. One mutex covers the whole list.
  const ncstring guard = CDeleteOnReboot(u"x", calls).GuardName();
  EXPECT_EQ(calls.mutexNames, std::vector<std::wstring>{L"Global\\" + Wide(guard.view())});

  calls.transactedRegistry = true;
  calls.mutexNames.clear();
  EXPECT_TRUE(ScheduleDeleteOnReboot(U16(dir.Join(L"file.txt")), calls));
  EXPECT_TRUE(calls.mutexNames.empty());
}

// Under WOW64 a 32-bit process that names system32 is led to another folder, so the wrong file
// would be scheduled unless redirection is off during the call.
TEST_F(DeleteOnReboot, ScheduleTurnsRedirectionOffAroundTheCallUnderWow64) {
  calls.underWow64 = true;
  EXPECT_TRUE(ScheduleDeleteOnReboot(u"C:\\windows\\system32\\x.dll", calls));
  EXPECT_EQ(calls.events, (std::vector<std::wstring>{L"disable", L"schedule C:\\windows\\system32\\x.dll", L"revert"}));
  calls.events.clear();
  calls.scheduleError = ERROR_ACCESS_DENIED;
  EXPECT_FALSE(ScheduleDeleteOnReboot(u"C:\\windows\\system32\\x.dll", calls));
  // The revert must follow a failed call too, or the thread would go on with redirection off.
  EXPECT_EQ(calls.events, (std::vector<std::wstring>{L"disable", L"schedule C:\\windows\\system32\\x.dll", L"revert"}));
}

// A deletion at the next restart runs as the system: a path in a folder the user can change could
// be a link by then, and is never scheduled.
TEST_F(DeleteOnReboot, APathInAFolderTheUserCanChangeIsNeverScheduled) {
  ScratchDir dir;
  calls.userWritableFolders = {ncstring(U16(dir.Path()))};
  EXPECT_FALSE(ScheduleDeleteOnReboot(U16(dir.Join(L"Halvern-0001")), calls));
  // The folder itself is refused as well, not just what lies in it.
  EXPECT_FALSE(ScheduleDeleteOnReboot(U16(dir.Path()), calls));
  EXPECT_TRUE(calls.events.empty());
  try {
    // The class throws where the free function returns false, and the exception's text names the
    // refused path.
    CDeleteOnReboot(U16(dir.Join(L"x")), calls).Schedule();
    FAIL() << "scheduled";
  } catch (const kesto::WException& e) {
    EXPECT_EQ(e.Description(), (ncstring(kRefusedRestartDeletion) + U16(dir.Join(L"x"))).view());
  }
  // Elsewhere as before.
  EXPECT_TRUE(ScheduleDeleteOnReboot(u"C:\\Program Files\\Common Files\\Halvern\\Uninstall-0001", calls));
  EXPECT_EQ(calls.events, std::vector<std::wstring>{L"schedule C:\\Program Files\\Common Files\\Halvern\\Uninstall-0001"});
}

// The system's folders of the user: every profile and the temporary folder, in their long forms.
TEST(DeleteOnRebootFolders, TheProfilesAndTheTemporaryFolder) {
  const std::vector<ncstring> folders = DeleteOnRebootCalls::System().UserWritableFolders();
  wchar_t temp[MAX_PATH];
  // The returned length leaves out the terminating zero, and the path ends in a backslash, so a
  // name can be appended directly.
  const DWORD tempLength = GetTempPathW(MAX_PATH, temp);
  ASSERT_GT(tempLength, 0u);
  EXPECT_TRUE(kesto::LiesInAnyFolder(U16(std::wstring(temp, tempLength) + L"Halvern-0001"), folders));
  wchar_t profile[MAX_PATH];
  ASSERT_EQ(GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH) > 0, true);
  // Cuts the last part off the profile path, which leaves the folder that holds the profiles.
  // Public then stands for a profile other than the current user's.
  const std::wstring profiles = std::wstring(profile).substr(0, std::wstring(profile).rfind(L'\\'));
  EXPECT_TRUE(kesto::LiesInAnyFolder(U16(profiles + L"\\Public\\x"), folders));
  EXPECT_FALSE(kesto::LiesInAnyFolder(u"C:\\Program Files\\Kesto\\x.~replaced", folders));
}

TEST(FileRemove, FailureNamesTheCall) {
  FakeSystemCalls calls;
  calls.scheduleError = ERROR_ACCESS_DENIED;
  try {
    // The constructor does the work, so the failure has to come from this line.
    CFileRemove remove(u"Q:\\x", calls);
    FAIL() << "no exception";
  } catch (const FileException& e) {
    EXPECT_EQ(e.CallName(), u"MoveFileExW()");
    // 5 is ERROR_ACCESS_DENIED, the error set above.
    EXPECT_EQ(e.ErrorCode(), 5u);
  }
}

}  // namespace
}  // namespace ZARoz
