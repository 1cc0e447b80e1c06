// A run's operations unwinding in reverse order of creation.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/operations_fixture_win.h"
#include "common/text_printers.h"
#include "installer/install_error.h"
#include "installer/run_exit.h"
#include "operations/make_install_dir_win.h"
#include "operations/write_file_from_buffer_win.h"

namespace kesto {
namespace {

class RollbackSequence : public testing::OperationsTest {
 protected:
  // A directory with a missing parent, three files in it, then a failure of the next step.
  void Run() {
    MakeInstallDir directory(U16(sub), nullptr, 0, prompt, sharedCalls);
    WriteFileFromBuffer first(prompt, sharedCalls), second(prompt, sharedCalls), third(prompt, sharedCalls);
    first.Write(U16(sub + L"\\1.txt"), "one", 3);
    second.Write(U16(sub + L"\\2.txt"), "two", 3);
    third.Write(U16(sub + L"\\3.txt"), "three", 5);
    out.Clear();
    throw InstallError(u"registration failed", 113);
  }

  const std::wstring app = dir.Join(L"App");
  const std::wstring sub = dir.Join(L"App\\Sub");
};

TEST_F(RollbackSequence, FilesGoNewestFirstThenTheDirectoriesDeepestFirst) {
  EXPECT_THROW(Run(), InstallError);
  EXPECT_EQ(Output(), u"Rollback: Removing previously created file \"" + U16(sub) + u"\\3.txt\"\n" +
                          u"Rollback: Removing previously created file \"" + U16(sub) + u"\\2.txt\"\n" +
                          u"Rollback: Removing previously created file \"" + U16(sub) + u"\\1.txt\"\n" +
                          u"Rollback: Removing previously created directory \"" + U16(sub) + u"\"\n" +
                          u"Rollback: Removing previously created directory \"" + U16(app) + u"\"\n");
  EXPECT_EQ(GetFileAttributesW(app.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(calls.events.empty());  // nothing had to wait for a restart
  // The journal records every step in order.
  EXPECT_EQ(Journal(), u" \"-delDir=" + U16(app) + u"\" \"-delDir=" + U16(sub) + u"\" \"-delFile=" + U16(sub) +
                           u"\\1.txt\" \"-delFile=" + U16(sub) + u"\\2.txt\" \"-delFile=" + U16(sub) + u"\\3.txt\"");
}

TEST_F(RollbackSequence, NoRollbackKeepsEverything) {
  State().m_noRollback = true;
  EXPECT_THROW(Run(), InstallError);
  EXPECT_EQ(Output(), u"");
  EXPECT_EQ(testing::ReadTestFile(sub + L"\\1.txt"), "one");
  EXPECT_EQ(testing::ReadTestFile(sub + L"\\3.txt"), "three");
}

TEST_F(RollbackSequence, FileLeftInTheDirectoryByOthersIsScheduledWithIt) {
  try {
    MakeInstallDir directory(U16(sub), nullptr, 0, prompt, sharedCalls);
    WriteFileFromBuffer file(prompt, sharedCalls);
    file.Write(U16(sub + L"\\1.txt"), "one", 3);
    ASSERT_TRUE(testing::WriteTestFile(sub + L"\\foreign.txt", "x"));
    throw InstallError(u"failed", 0);
  } catch (const InstallError&) {
  }
  // Both directories stay (the parent holds the directory) and are left for the next restart, the
  // deeper one first.
  EXPECT_EQ(calls.events, (std::vector<std::wstring>{L"schedule " + sub, L"schedule " + app}));
  EXPECT_EQ(GetFileAttributesW((sub + L"\\1.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(testing::ReadTestFile(sub + L"\\foreign.txt"), "x");
}

}  // namespace
}  // namespace kesto
