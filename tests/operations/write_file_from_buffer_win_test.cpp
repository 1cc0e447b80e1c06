/*
 * Drives the file writer through its whole life: write, then either a commit or a rollback when
 * the writer is destroyed without one. Files are real and live in a scratch directory, while
 * prompts, console output, the journal and the pending renames are observed through the fixture.
 * Inner scopes decide when the writer goes, so checks after a scope see the state that the commit
 * or the rollback left behind.
 */
#include "operations/write_file_from_buffer_win.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/operations_fixture_win.h"
#include "common/text_printers.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "support/error_text.h"

namespace kesto {
namespace {

// Turns the exception that ends a run into a value, so a test can compare both outcomes with one
// expectation.
class WriteFileTest : public testing::OperationsTest {
 protected:
  // Writes; the exit code when the run ended, nothing when it went on.
  std::optional<std::uint32_t> Write(WriteFileFromBuffer& writer, const std::wstring& path, const std::string& bytes) {
    try {
      // The length is passed along with the pointer, so zero bytes inside the data are written
      // like others.
      writer.Write(U16(path), bytes.data(), bytes.size());
      return std::nullopt;
    } catch (const SilentExit& exit) {
      return exit.exitCode;
    }
  }
};

TEST_F(WriteFileTest, WritesAHiddenSystemFileWithOneJournalEntry) {
  const std::wstring path = dir.Join(L"UninstallParam");
  {
    WriteFileFromBuffer writer(prompt, sharedCalls);
    // The explicit length keeps the final zero byte, at which a plain string conversion would stop
    // after three bytes. The literal is split because "\xFEa" would be read as one hexadecimal
    // escape.
    EXPECT_EQ(Write(writer, path,
                    std::string("\xFF\xFE"
                                "a\0",
                                4)),
              std::nullopt);
    EXPECT_TRUE(writer.Created());
    // Without this call the destructor would delete the file at the end of the scope and the
    // checks below would find nothing.
    writer.Commit();
  }
  EXPECT_EQ(Output(), u"Installing file \"" + U16(path) + u"\"\n");
  EXPECT_EQ(testing::ReadTestFile(path), std::string("\xFF\xFE"
                                                     "a\0",
                                                     4));
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Masked because the file system may set further attributes, such as the archive bit.
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(Journal(), u" \"-delFile=" + U16(path) + u"\"");
}

// Zero bytes are no reason to skip the file: it is created and hidden like one with content.
TEST_F(WriteFileTest, EmptyBufferLeavesAnEmptyFile) {
  const std::wstring path = dir.Join(L"empty");
  WriteFileFromBuffer writer(prompt, sharedCalls);
  EXPECT_EQ(Write(writer, path, ""), std::nullopt);
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(testing::ReadTestFile(path), "");
  writer.Commit();
}

TEST_F(WriteFileTest, UncommittedFileIsRolledBack) {
  const std::wstring path = dir.Join(L"param");
  {
    WriteFileFromBuffer writer(prompt, sharedCalls);
    EXPECT_EQ(Write(writer, path, "x"), std::nullopt);
    // Drops the "Installing file" line, so that the comparison after the scope sees just what the
    // destructor prints.
    out.Clear();
  }
  EXPECT_EQ(Output(), u"Rollback: Removing previously created file \"" + U16(path) + u"\"\n");
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A row for a target that is already there: who may allow the overwrite, and what the run then
// prints and returns.
struct ExistingCase {
  const char* name;
  bool force;
  bool interactive;
  int answer;
  bool asked;
  // Nothing means that the file was overwritten and the run went on.
  std::optional<std::uint32_t> exitCode;
  std::u16string_view lines;  // after the "Installing file" line
};

// Inherits Write() along with the fixture, so the table rows use the same translation of an ended
// run as the plain tests.
class WriteFileExisting : public WriteFileTest, public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(WriteFileExisting, IsOverwrittenOnlyWhenAllowed) {
  const ExistingCase& c = GetParam();
  const std::wstring path = dir.Join(L"there.txt");
  ASSERT_TRUE(testing::WriteTestFile(path, "old"));
  State().m_force = c.force;
  State().m_interactive = c.interactive;
  prompts.answer = c.answer;
  {
    WriteFileFromBuffer writer(prompt, sharedCalls);
    EXPECT_EQ(Write(writer, path, "new"), c.exitCode);
    // After a refusal there is nothing to commit; the writer is destroyed as it is and must leave
    // the old file alone.
    if (!c.exitCode) writer.Commit();
  }
  // Compared after the scope, so a rollback line printed by the destructor after a refusal would
  // show up as a difference.
  EXPECT_EQ(Output(), u"Installing file \"" + U16(path) + u"\"\n" + std::u16string(c.lines));
  if (c.asked) {
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].first, kMbYesNo | kMbIconWarning);
    EXPECT_EQ(prompts.shown[0].second,
              u"File \"" + U16(path) +
                  u"\" already exists.\nDo you want it to be overwritten?\nClicking \"Yes\" will overwrite the file, "
                  u"clicking \"No\" will abort the installation.");
  } else {
    EXPECT_TRUE(prompts.shown.empty());
  }
  if (c.exitCode) {
    // Refused before anything was recorded or touched.
    EXPECT_EQ(Journal(), u"");
    EXPECT_EQ(testing::ReadTestFile(path), "old");
    EXPECT_EQ(State().m_warnings, 0u);
  } else {
    // Being forced and being confirmed by the user lead to the same state: new content and a
    // recorded warning.
    EXPECT_EQ(testing::ReadTestFile(path), "new");
    EXPECT_EQ(State().m_warnings, 1u);
  }
}

// Both refusals end with 104, but the note about -force appears only where nobody was asked.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteFileExisting,
    ::testing::ValuesIn(std::vector<ExistingCase>{
        {"Unattended", false, false, 0, false, 104u,
         u"ERROR: The specified file already exists\nNote: Use the -force parameter to continue despite failure\n"
         u"Aborting...\n\n"},
        {"Force", true, false, 0, false, std::nullopt, u"Warning: The specified file already exists\n"},
        {"InteractiveYes", false, true, kIdYes, true, std::nullopt, u"Warning: The specified file already exists\n"},
        {"InteractiveNo", false, true, kIdNo, true, 104u, u"ERROR: The specified file already exists\nAborting...\n\n"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// A forced rewrite of an existing hidden system file: the old file waits beside the new one; the
// commit deletes it, a rollback puts it back with its content and attributes, and the pending
// deletion of the path that the write cancelled is restored.
TEST_F(WriteFileTest, ReplacedFileComesBackUnlessCommitted) {
  const std::wstring path = dir.Join(L"UninstallParam");
  // The list consists of pairs of source and target, and an empty target means deletion. So this
  // is two deletions: the file about to be written, and an unrelated one that must survive both
  // rounds.
  const std::vector<std::wstring> pending = {L"\\??\\" + path, L"", L"\\??\\" + dir.Join(L"x"), L""};
  // Lets the overwrite pass without a question in both rounds.
  State().m_force = true;
  for (const bool commit : {true, false}) {
    ASSERT_TRUE(testing::WriteTestFile(path, "old"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // Read back instead of reusing the constants, since the system may keep more bits than were
    // set; the rollback has to bring back this exact value.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    SetPendingRenames(pending);
    out.Clear();
    {
      WriteFileFromBuffer writer(prompt, sharedCalls);
      EXPECT_EQ(Write(writer, path, "new"), std::nullopt);
      // While the writer is undecided, the old content exists under the second name, which is what
      // makes both endings possible.
      EXPECT_EQ(testing::ReadTestFile(path + L".~replaced"), "old");
      if (commit) writer.Commit();
    }
    // Gone either way: deleted by the commit, or moved back by the rollback.
    EXPECT_EQ(GetFileAttributesW((path + L".~replaced").c_str()), INVALID_FILE_ATTRIBUTES);
    if (commit) {
      EXPECT_EQ(testing::ReadTestFile(path), "new");
      // Only the pair of the written file has been removed. Had it stayed, the next restart would
      // delete the new file.
      EXPECT_EQ(PendingRenames(), (std::vector<std::wstring>{L"\\??\\" + dir.Join(L"x"), L""}));
    } else {
      EXPECT_EQ(testing::ReadTestFile(path), "old");
      EXPECT_EQ(GetFileAttributesW(path.c_str()), attributes);
      // The cancelled pair is back at its old place, not just somewhere in the list.
      EXPECT_EQ(PendingRenames(), pending);
      EXPECT_NE(Output().find(u"Rollback: Restoring replaced file \"" + U16(path) + u"\"\n"), std::u16string::npos);
    }
    // Each round starts by writing and hiding the file itself, so the result of this one is
    // cleared away first, attributes included.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  }
}

TEST_F(WriteFileTest, CreationFailureEndsTheRunWith109) {
  // Both rounds expect the same exit code and console text; the interactive one also shows an
  // error box.
  for (bool interactive : {false, true}) {
    SCOPED_TRACE(interactive ? "interactive" : "unattended");
    out.Clear();
    prompts.shown.clear();
    State().m_interactive = interactive;
    // The parent directory doesn't exist, so CreateFile() fails with ERROR_PATH_NOT_FOUND and not
    // with "file not found".
    const std::wstring path = dir.Join(L"missing\\file.txt");
    {
      WriteFileFromBuffer writer(prompt, sharedCalls);
      EXPECT_EQ(Write(writer, path, "x"), 109u);
      // A file that was never created must not be rolled back. The output checked after the scope
      // confirms it, as it has no rollback line.
      EXPECT_FALSE(writer.Created());
    }
    const std::u16string description(
        DescribeErrorWithCode(kErrorKindWindows, ERROR_PATH_NOT_FOUND, u"CreateFile()").view());
    EXPECT_EQ(Output(), u"Installing file \"" + U16(path) + u"\"\nERROR: Installing file failed: " + description +
                            u"\nAborting...\n\n");
    if (interactive) {
      ASSERT_EQ(prompts.shown.size(), 1u);
      EXPECT_EQ(prompts.shown[0].first, kMbIconError);
      EXPECT_EQ(prompts.shown[0].second, u"Installing file \"" + U16(path) + u"\" failed.\n" + description);
    }
  }
}

TEST_F(WriteFileTest, PendingDeletionOfTheFileIsCancelled) {
  const std::wstring path = dir.Join(L"again.txt");
  // One deletion and one rename. The rename has a non-empty target, so removing the wrong number
  // of strings would break its pair.
  SetPendingRenames({L"\\??\\" + path, L"", L"\\??\\" + dir.Join(L"x"), dir.Join(L"y")});
  WriteFileFromBuffer writer(prompt, sharedCalls);
  EXPECT_EQ(Write(writer, path, "x"), std::nullopt);
  writer.Commit();
  // The deletion goes with both of its strings, the source and the empty target, and the rename
  // stays whole.
  EXPECT_EQ(PendingRenames(), (std::vector<std::wstring>{L"\\??\\" + dir.Join(L"x"), dir.Join(L"y")}));
}

}  // namespace
}  // namespace kesto

namespace kesto {
namespace {

// The writer keeps what it was given: a prompt and calls built in the constructor call, whose
// creator lets go of them at once, still answer when the writer asks later (the existing file's
// question, the commit's deletion of the replaced file), and go with the writer.
TEST_F(WriteFileTest, KeepsThePromptAndTheCallsItWasGiven) {
  // The existing file makes the writer use both things it was given: the prompt for the question,
  // and the calls for deleting the replaced file.
  const std::wstring path = dir.Join(L"UninstallParam");
  ASSERT_TRUE(testing::WriteTestFile(path, "old"));
  State().m_interactive = true;
  int asked = 0;
  std::shared_ptr<testing::FakeSystemCalls> fake = testing::MakeFakeCalls();
  // Makes the deletion of the replaced file appear among the recorded events.
  fake->recordFileCalls = true;
  const std::u16string subkey = sandbox.Subkey();
  // Sends accesses to the key that holds the pending renames into the sandbox, so the machine's
  // own list isn't used.
  fake->registry.Redirect(L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", sandbox.Root(),
                          std::wstring(subkey.begin(), subkey.end()));
  // Observes the object without keeping it alive. It has to be taken before the move below, which
  // leaves the local pointer empty.
  const std::weak_ptr<testing::FakeSystemCalls> watch = fake;
  auto writer = std::make_unique<WriteFileFromBuffer>(
      [&asked](std::uint32_t, std::u16string_view) {
        ++asked;
        return kIdYes;
      },
      std::move(fake));
  // The local pointer has given up its share, so the object lives on through what the writer
  // holds.
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(Write(*writer, path, "new"), std::nullopt);
  EXPECT_EQ(asked, 1);
  writer->Commit();
  ASSERT_FALSE(watch.expired());
  // The commit still reaches the same object, and the deletion is the one event recorded since the
  // start.
  EXPECT_EQ(watch.lock()->events, std::vector<std::wstring>{L"delete " + path + L".~replaced"});
  EXPECT_EQ(testing::ReadTestFile(path), "new");
  writer.reset();
  // Nothing else has kept a share: the calls end together with the writer.
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace kesto
