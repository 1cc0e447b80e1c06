/*
 * Checks how MakeInstallDir creates a directory with its missing parents, and how it undoes this.
 * The constructor does the creating and may end the run with SilentExit; the destructor rolls back
 * unless Commit was called or rollback is switched off. Each missing parent is handled by an
 * operation of its own, owned by the one below it, so commit and rollback travel along that chain.
 * The tests compare console output, journal, message boxes and pending deletions, and look at the
 * disk.
 */
#include "operations/make_install_dir_win.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "common/operations_fixture_win.h"
#include "common/text_printers.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "support/error_text.h"

namespace kesto {
namespace {

// The first test is needed because INVALID_FILE_ATTRIBUTES has all bits set, so a missing path
// would otherwise pass as a directory.
bool IsDir(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class MakeInstallDirTest : public testing::OperationsTest {
 protected:
  // Runs the construction; the exit code when the run ended, nothing when it went on.
  std::optional<std::uint32_t> Make(const std::wstring& path, std::uint32_t options,
                                    std::unique_ptr<MakeInstallDir>* keep = nullptr) {
    try {
      auto made = std::make_unique<MakeInstallDir>(U16(path), nullptr, options, prompt, sharedCalls);
      // Without keep the object is destroyed on leaving this block, which rolls back at once what
      // it created. Tests that look at the directory afterwards have to pass keep.
      if (keep != nullptr) *keep = std::move(made);
      return std::nullopt;
    } catch (const SilentExit& exit) {
      return exit.exitCode;
    }
  }
};

TEST_F(MakeInstallDirTest, CreatesMissingParentsAndRemovesThemDeepestFirst) {
  const std::wstring sub = dir.Join(L"Sub"), leaf = dir.Join(L"Sub\\Leaf");
  std::unique_ptr<MakeInstallDir> made;
  ASSERT_EQ(Make(leaf, 0, &made), std::nullopt);
  EXPECT_TRUE(IsDir(leaf));
  ASSERT_NE(made->ParentOperation(), nullptr);
  EXPECT_EQ(made->ParentOperation()->Path(), U16(sub));
  // The parent comes first in the journal although the leaf's message is printed first: the leaf
  // announces itself, has its parent made, and is then created and entered.
  EXPECT_EQ(Journal(), u" \"-delDir=" + U16(sub) + u"\" \"-delDir=" + U16(leaf) + u"\"");
  EXPECT_EQ(Output(), u"Creating directory \"" + U16(leaf) + u"\"\nCreating directory \"" + U16(sub) + u"\"\n");

  out.Clear();
  made.reset();
  // Deepest first, since RemoveDirectory takes only an empty directory: Sub can go only after Leaf
  // has gone.
  EXPECT_EQ(Output(), u"Rollback: Removing previously created directory \"" + U16(leaf) +
                          u"\"\nRollback: Removing previously created directory \"" + U16(sub) + u"\"\n");
  EXPECT_FALSE(IsDir(sub));
  // This one existed before, so the chain ends below it and the rollback leaves it alone.
  EXPECT_TRUE(IsDir(dir.Path()));
}

TEST_F(MakeInstallDirTest, CommitKeepsTheDirectoryAndItsParents) {
  const std::wstring leaf = dir.Join(L"A\\B\\C");
  std::unique_ptr<MakeInstallDir> made;
  ASSERT_EQ(Make(leaf, 0, &made), std::nullopt);
  // One call on C has to reach B and A as well. A parent left uncommitted would try to remove its
  // directory during destruction.
  made->Commit();
  EXPECT_TRUE(made->ParentOperation()->Committed());
  EXPECT_TRUE(made->ParentOperation()->ParentOperation()->Committed());
  out.Clear();
  made.reset();
  EXPECT_EQ(Output(), u"");
  EXPECT_TRUE(IsDir(leaf));
}

// No Commit is made here; the setting alone keeps the destructor from removing or printing
// anything.
TEST_F(MakeInstallDirTest, NoRollbackKeepsWhatWasCreated) {
  State().m_noRollback = true;
  const std::wstring leaf = dir.Join(L"A\\B");
  std::unique_ptr<MakeInstallDir> made;
  ASSERT_EQ(Make(leaf, 0, &made), std::nullopt);
  out.Clear();
  made.reset();
  EXPECT_EQ(Output(), u"");
  EXPECT_TRUE(IsDir(leaf));
}

TEST_F(MakeInstallDirTest, OptionBits) {
  // Not in the journal; the parent then gets no entry either.
  std::unique_ptr<MakeInstallDir> made;
  ASSERT_EQ(Make(dir.Join(L"J\\K"), kDirNotInJournal, &made), std::nullopt);
  EXPECT_EQ(Journal(), u"");
  made.reset();

  // Without parents: the missing parent makes the creation fail.
  out.Clear();
  const std::wstring orphan = dir.Join(L"Missing\\Leaf");
  // Windows refuses to create Leaf below a directory that is not there, and that failure ends the
  // run with 102, not with the 103 of a directory that is not empty.
  EXPECT_EQ(Make(orphan, kDirNoParents), 102u);
  EXPECT_FALSE(IsDir(dir.Join(L"Missing")));
  const std::u16string description(
      DescribeErrorWithCode(kErrorKindWindows, ERROR_PATH_NOT_FOUND, u"CreateDirectory()").view());
  EXPECT_EQ(Output(), u"Creating directory \"" + U16(orphan) + u"\"\nERROR: Creating directory failed: " + description +
                          u"\nAborting...\n\n");
  EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(MakeInstallDirTest, ExistingEmptyDirectoryIsSkippedAndKept) {
  const std::wstring existing = dir.Join(L"Here");
  ASSERT_TRUE(CreateDirectoryW(existing.c_str(), nullptr));
  std::unique_ptr<MakeInstallDir> made;
  ASSERT_EQ(Make(existing, kDirMustBeEmpty, &made), std::nullopt);
  // Created() is what separates a found directory from a made one. A found one gets no journal
  // entry and survives the rollback below.
  EXPECT_FALSE(made->Created());
  EXPECT_EQ(Output(), u"Creating directory \"" + U16(existing) +
                          u"\"\nCreating directory skipped: The specified directory already exists.\n");
  made.reset();
  EXPECT_TRUE(IsDir(existing));
  EXPECT_EQ(Journal(), u"");
}

// Force cannot pass over this failure, because a file in the way leaves no directory to install
// into. Interactive mode adds a box with an error icon, but no question.
TEST_F(MakeInstallDirTest, FileAtThePathEndsTheRunWith101EvenWithForce) {
  const std::wstring file = dir.Join(L"file");
  ASSERT_TRUE(testing::WriteTestFile(file, "x"));
  for (bool interactive : {false, true}) {
    SCOPED_TRACE(interactive ? "interactive" : "unattended");
    // Output and boxes are emptied so that the second round is compared with its own results only.
    out.Clear();
    prompts.shown.clear();
    State().m_force = true;
    State().m_interactive = interactive;
    EXPECT_EQ(Make(file, 0), 101u);
    EXPECT_EQ(Output(), u"Creating directory \"" + U16(file) +
                            u"\"\nERROR: Creating directory failed: The specified path already exists and is not a "
                            u"directory.\nAborting...\n\n");
    if (interactive) {
      ASSERT_EQ(prompts.shown.size(), 1u);
      EXPECT_EQ(prompts.shown[0].first, kMbIconError);
      EXPECT_EQ(prompts.shown[0].second, u"Creating directory \"" + U16(file) +
                                             u"\" failed.\nThe specified path already exists and is not a directory.");
    } else {
      EXPECT_TRUE(prompts.shown.empty());
    }
  }
}

TEST_F(MakeInstallDirTest, CreationFailureShowsTheSystemsTextInInteractiveMode) {
  State().m_interactive = true;
  const std::wstring bad = dir.Join(L"Missing\\Leaf");
  EXPECT_EQ(Make(bad, kDirNoParents), 102u);
  ASSERT_EQ(prompts.shown.size(), 1u);
  // The icon flag stands alone, without kMbYesNo: the user is told of the failure and has nothing
  // to decide.
  EXPECT_EQ(prompts.shown[0].first, kMbIconError);
  EXPECT_EQ(
      prompts.shown[0].second,
      u"Creating directory \"" + U16(bad) + u"\" failed.\n" +
          std::u16string(DescribeErrorWithCode(kErrorKindWindows, ERROR_PATH_NOT_FOUND, u"CreateDirectory()").view()));
}

struct NotEmptyCase {
  const char* name;
  bool force;
  bool interactive;
  std::uint8_t abortOnWarnings;
  // What the message box returns: kIdYes, kIdNo, or 0 for a box that could not be shown.
  int answer;
  bool asked;
  // Empty when the construction succeeds and the run goes on.
  std::optional<std::uint32_t> exitCode;
  std::u16string_view lines;  // after the "Creating directory" line
};

class MakeInstallDirNotEmpty : public MakeInstallDirTest, public ::testing::WithParamInterface<NotEmptyCase> {};

// The directory holds a user's file. Force goes on without asking; otherwise interactive mode asks
// and unattended mode ends the run with 103.
TEST_P(MakeInstallDirNotEmpty, IsDecidedByForceAndTheUser) {
  const NotEmptyCase& c = GetParam();
  const std::wstring full = dir.Join(L"Full");
  ASSERT_TRUE(CreateDirectoryW(full.c_str(), nullptr));
  ASSERT_TRUE(testing::WriteTestFile(full + L"\\user.txt", "mine"));
  State().m_force = c.force;
  State().m_interactive = c.interactive;
  State().m_abortOnWarnings = c.abortOnWarnings;
  prompts.answer = c.answer;
  std::unique_ptr<MakeInstallDir> made;
  EXPECT_EQ(Make(full, kDirMustBeEmpty, &made), c.exitCode);
  EXPECT_EQ(Output(), u"Creating directory \"" + U16(full) + u"\"\n" + std::u16string(c.lines));
  if (c.asked) {
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].first, kMbYesNo | kMbIconWarning);
    EXPECT_EQ(prompts.shown[0].second,
              u"Creating directory \"" + U16(full) +
                  u"\" failed.\nThe specified directory already exists and is not empty.\n\nContinuing installation "
                  u"is not recommended. Do you want to continue anyway?");
  } else {
    EXPECT_TRUE(prompts.shown.empty());
  }
  // Tests whether an exit code is present, not its value. A failure passed over counts as one
  // warning; one that ends the run adds none.
  EXPECT_EQ(State().m_warnings, c.exitCode ? 0u : 1u);
  made.reset();
  // The user's directory is never removed.
  EXPECT_EQ(testing::ReadTestFile(full + L"\\user.txt"), "mine");
}

// ForceInteractiveAsksNothing sets the answer to No, so it would end with 103 if the box were
// consulted. InteractiveBoxNotShown expects the same end as No: only a clear Yes continues. The
// hint about -force appears in the plain unattended case alone.
INSTANTIATE_TEST_SUITE_P(
    Table, MakeInstallDirNotEmpty,
    ::testing::ValuesIn(std::vector<NotEmptyCase>{
        {"Unattended", false, false, 0, 0, false, 103u,
         u"ERROR: Creating directory failed: The specified directory already exists and is not empty.\n"
         u"Note: Use the -force parameter to continue despite failure\nAborting...\n\n"},
        {"UnattendedAbortOnWarning", false, false, 0x02, 0, false, 103u,
         u"ERROR: Creating directory failed: The specified directory already exists and is not empty.\n"
         u"Aborting...\n\n"},
        {"Force", true, false, 0, 0, false, std::nullopt,
         u"Warning: Creating directory failed: The specified directory already exists and is not empty.\n"},
        {"ForceInteractiveAsksNothing", true, true, 0, kIdNo, false, std::nullopt,
         u"Warning: Creating directory failed: The specified directory already exists and is not empty.\n"},
        {"InteractiveYes", false, true, 0, kIdYes, true, std::nullopt,
         u"Warning: Creating directory failed: The specified directory already exists and is not empty.\n"},
        {"InteractiveNo", false, true, 0, kIdNo, true, 103u,
         u"ERROR: Creating directory failed: The specified directory already exists and is not empty.\n"
         u"Aborting...\n\n"},
        {"InteractiveBoxNotShown", false, true, 0, 0, true, 103u,
         u"ERROR: Creating directory failed: The specified directory already exists and is not empty.\n"
         u"Aborting...\n\n"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MakeInstallDirTest, FailureAfterCreatingParentsRemovesThem) {
  // The leaf cannot be created (a file of that name appears only below a directory we create).
  const std::wstring parent = dir.Join(L"P");
  // Windows does not allow "<" in a file name, so P is created first and the leaf then fails. The
  // constructor throws, and the parent operation it already holds removes P.
  const std::wstring bad = dir.Join(L"P\\bad<name");
  EXPECT_EQ(Make(bad, 0), 102u);
  EXPECT_FALSE(IsDir(parent));
  EXPECT_NE(Output().find(u"Rollback: Removing previously created directory \"" + U16(parent) + u"\""),
            std::u16string::npos);
}

TEST_F(MakeInstallDirTest, DirectoryThatCannotBeRemovedIsScheduled) {
  const std::wstring leaf = dir.Join(L"Kept");
  std::unique_ptr<MakeInstallDir> made;
  ASSERT_EQ(Make(leaf, 0, &made), std::nullopt);
  // The rollback does not empty directories. This file makes RemoveDirectory fail with
  // ERROR_DIR_NOT_EMPTY, and the directory is then scheduled for removal at restart instead.
  ASSERT_TRUE(testing::WriteTestFile(leaf + L"\\stray.txt", "x"));  // not ours: not removed
  out.Clear();
  made.reset();
  const std::u16string description(
      DescribeErrorWithCode(kErrorKindWindows, ERROR_DIR_NOT_EMPTY, u"RemoveDirectory()").view());
  EXPECT_EQ(Output(), u"Rollback: Removing previously created directory \"" + U16(leaf) +
                          u"\"\nRollback: Removing directory failed: " + description +
                          u"\nScheduling removing directory on reboot\n");
  // The scheduling goes through the fixture's recorded calls; the directory itself is still there
  // afterwards.
  EXPECT_EQ(calls.events, std::vector<std::wstring>{L"schedule " + leaf});
  EXPECT_TRUE(IsDir(leaf));
}

// The pending deletions of the directory are cancelled while the installation runs; a commit
// keeps them cancelled, a rollback puts them back where they stood, whether this run created the
// directory (and its parent) or found it.
TEST_F(MakeInstallDirTest, PendingDeletionOfTheDirectoryIsCancelledUntilRollback) {
  const std::wstring parent = dir.Join(L"Parent");
  const std::wstring target = dir.Join(L"Parent\\Again");
  // The strings go in pairs, a path followed by its new name, and an empty new name means deletion
  // at restart. These six strings are three deletions, with an unrelated one between the two that
  // matter, so that a wrong order after restoring would show.
  const std::vector<std::wstring> before = {L"\\??\\" + target, L"", L"\\??\\" + dir.Join(L"other"), L"",
                                            L"\\??\\" + parent, L""};
  const std::vector<std::wstring> cancelled = {L"\\??\\" + dir.Join(L"other"), L""};
  for (const bool exists : {false, true}) {
    for (const bool commit : {false, true}) {
      // Made anew in each round, because the end of the loop removes both directories.
      if (exists) {
        ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
      }
      // Each round changes the list, so it has to start from the full one again.
      SetPendingRenames(before);
      std::unique_ptr<MakeInstallDir> made;
      ASSERT_EQ(Make(target, 0, &made), std::nullopt);
      // The found parent is not touched; a created one is cancelled too.
      const std::vector<std::wstring> foundParentKept = {cancelled[0], L"", L"\\??\\" + parent, L""};
      // With both directories found, only the target's pair goes and four strings stay. With both
      // created, the parent's pair goes too and two stay.
      EXPECT_EQ(PendingRenames(), exists ? foundParentKept : cancelled);
      out.Clear();
      if (commit) made->Commit();
      made.reset();
      if (commit) {
        EXPECT_EQ(PendingRenames().size(), exists ? 4u : 2u);
      } else {
        // Compares the whole list, so the restored pairs must stand in their old positions and not
        // merely be present.
        EXPECT_EQ(PendingRenames(), before) << "exists " << exists;
        EXPECT_NE(Output().find(u"Rollback: Restoring pending deletion of \"" + U16(target) + u"\" on reboot\n"),
                  std::u16string::npos);
      }
      // The target goes first, since a parent that still holds it cannot be removed. After a
      // rollback of created directories both are already gone, and the failing calls are ignored.
      RemoveDirectoryW(target.c_str());
      RemoveDirectoryW(parent.c_str());
    }
  }
}

}  // namespace
}  // namespace kesto
