// A failed run leaves the file system and the pending-rename list of the system as it found them,
// whichever step fails. The real list of the test prefix is used: this test runs alone.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/test_text.h"
#include "common/file_tree_win.h"
#include "common/installer_state_fixture.h"
#include "common/pending_renames_win.h"
#include "common/sandbox_win.h"
#include "common/text_printers.h"
#include "installer/install_error.h"
#include "installer/run_exit.h"
#include "operations/make_install_dir_win.h"
#include "operations/write_file_from_buffer_win.h"
#include "support/delete_on_reboot_win.h"
#include "support/out_stream.h"

namespace kesto {
namespace {

using testing::U16;

std::map<std::wstring, std::string> Tree(const std::wstring& folder) { return testing::FileTree(folder); }

class FailedRun : public testing::InstallerStateTest {
 protected:
  void SetUp() override {
    InstallerStateTest::SetUp();
    m_saved = testing::ReadRealPendingRenames();
  }
  void TearDown() override {
    EXPECT_TRUE(testing::WriteRealPendingRenames(m_saved));
    InstallerStateTest::TearDown();
  }

 private:
  testing::RawPendingRenames m_saved;
};

TEST_F(FailedRun, LeavesFilesAndPendingRenamesAsTheyWere) {
  // Outside the user's folders: deletions at the next restart are never scheduled there.
  testing::ScratchDir dir{testing::ScratchPlace::kOutsideUserFolders};
  // What was there before: a user's file, a deletion and a rename pending for other paths (the
  // deletion of a file inside the folder the run creates files in, too).
  ASSERT_TRUE(testing::WriteTestFile(dir.Join(L"user.txt"), "mine"));
  ASSERT_TRUE(ZARoz::ScheduleDeleteOnReboot(U16(dir.Join(L"user.txt"))));
  ASSERT_TRUE(
      MoveFileExW(dir.Join(L"user.txt").c_str(), dir.Join(L"renamed.txt").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(ZARoz::ScheduleDeleteOnReboot(U16(dir.Join(L"App\\Sub\\old.txt"))));

  const std::wstring sub = dir.Join(L"App\\Sub");
  // Step 0 creates the directories; steps 1 to 3 write a file each; step 4 is a later failure.
  for (int failing = 0; failing <= 4; ++failing) {
    SCOPED_TRACE("failing step " + std::to_string(failing));
    InstallerState::Get().ResetForTesting();
    const std::map<std::wstring, std::string> treeBefore = Tree(dir.Path());
    const testing::RawPendingRenames renamesBefore = testing::ReadRealPendingRenames();
    StringOutStream out;
    StdOutRedirect redirect(out);
    bool ended = false;
    try {
      // An invalid name makes a step fail the way a system failure would.
      MakeInstallDir directory(U16(failing == 0 ? sub + L"\\bad<dir" : sub), nullptr, 0);
      WriteFileFromBuffer files[3];
      for (int i = 0; i < 3; ++i) {
        const std::wstring name = (failing == i + 1 ? L"bad<" : L"") + std::to_wstring(i) + L".txt";
        files[i].Write(U16(sub + L"\\" + name), "content", 7);
      }
      if (failing == 4) throw InstallError(u"a later step failed", 113);
      FAIL() << "the run went on";
    } catch (const SilentExit& exit) {
      ended = true;
      EXPECT_EQ(exit.exitCode, failing == 0 ? 102u : 109u);
    } catch (const InstallError&) {
      ended = true;
      EXPECT_EQ(failing, 4);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(Tree(dir.Path()), treeBefore);
    EXPECT_EQ(testing::ReadRealPendingRenames(), renamesBefore);
    EXPECT_NE(out.Text().view().find(u"Rollback: Removing previously created directory"), std::u16string_view::npos);
  }
}

}  // namespace
}  // namespace kesto
