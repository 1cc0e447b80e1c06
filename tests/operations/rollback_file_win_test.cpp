/*
 * Runs the rollback of a created file against real files in a scratch directory, while a fake set
 * of system calls records requests to delete at the next restart. Console text is caught by a
 * redirect whose scope ends before the text is compared. The tests follow the path from a plain
 * deletion, through a deletion that fails and is scheduled instead, to scheduling that fails as
 * well.
 */
#include "common/test_text.h"
#include "operations/rollback_file_win.h"

#include <gtest/gtest.h>

#include <string>

#include "common/safe_modify_fake_win.h"
#include "common/sandbox_win.h"
#include "common/text_printers.h"
#include "support/error_text.h"
#include "support/out_stream.h"

namespace kesto {
namespace {

using testing::FakeSystemCalls;
using testing::ScratchDir;

using testing::U16;

TEST(RollBackCreatedFile, DeletesTheFileWithOneLine) {
  ScratchDir dir;
  const std::wstring file = dir.Join(L"made.txt");
  ASSERT_TRUE(testing::WriteTestFile(file, "x"));
  FakeSystemCalls calls;
  StringOutStream out;
  {
    StdOutRedirect redirect(out);
    RollBackCreatedFile(U16(file), calls);
  }
  EXPECT_EQ(out.Text(), u"Rollback: Removing previously created file \"" + U16(file) + u"\"\n");
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
  // No event means that the deletion worked at once and no restart was requested.
  EXPECT_TRUE(calls.events.empty());
}

TEST(RollBackCreatedFile, FileThatCannotBeDeletedIsScheduledForTheNextRestart) {
  struct Case {
    const char* name;
    bool holdOpen;  // held open without sharing (else: already gone)
  };
  for (const Case& c : {Case{"in use", true}, Case{"missing", false}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::wstring file = dir.Join(L"busy.txt");
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.holdOpen) {
      // Share mode 0 denies other opens, deletion included, so DeleteFile() fails with
      // ERROR_SHARING_VIOLATION for as long as this handle lives.
      held = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    const DWORD expectedError = c.holdOpen ? ERROR_SHARING_VIOLATION : ERROR_FILE_NOT_FOUND;
    FakeSystemCalls calls;
    StringOutStream out;
    {
      StdOutRedirect redirect(out);
      RollBackCreatedFile(U16(file), calls);
    }
    // Released only after the rollback has run; closed earlier, the file could be deleted and the
    // case would no longer reach the scheduling.
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    const std::u16string description(DescribeErrorWithCode(kErrorKindWindows, expectedError, u"DeleteFile()").view());
    EXPECT_EQ(out.Text(), u"Rollback: Removing previously created file \"" + U16(file) + u"\"\n" +
                              u"Rollback: Removing file failed: " + description +
                              u"\nRollback: Scheduling file deletion on reboot\n");
    // A missing file is scheduled just like a busy one: the kind of error changes the description,
    // not the next step.
    EXPECT_EQ(calls.events, std::vector<std::wstring>{L"schedule " + file});
  }
}

TEST(RollBackCreatedFile, FailedSchedulingIsSilent) {
  ScratchDir dir;
  FakeSystemCalls calls;
  calls.scheduleError = ERROR_ACCESS_DENIED;
  StringOutStream out;
  {
    StdOutRedirect redirect(out);
    RollBackCreatedFile(U16(dir.Join(L"gone.txt")), calls);
  }
  EXPECT_EQ(calls.events.size(), 1u);
  // The last 45 characters are exactly the scheduling line with its line break, so a report of the
  // failed scheduling after it would break the comparison.
  EXPECT_EQ(out.Text().view().substr(out.Text().size() - 45), u"Rollback: Scheduling file deletion on reboot\n");
}

}  // namespace
}  // namespace kesto
