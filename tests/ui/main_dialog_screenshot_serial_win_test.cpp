// Pictures of the installer's main dialog as a user sees it, written to the build tree's
// "screenshots" folder for people to look at: main_dialog_shot.exe shows the dialog inside a Wine
// virtual desktop (which draws frames and title bars) and photographs it at its first size, with
// the invalid-directory warning, with the package contents, and made larger.
// A virtual desktop sets the screen's size and work area for every window of the prefix while it
// runs, so the tests that open one run alone (serial).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "common/image_check.h"
#include "common/virtual_desktop_win.h"

namespace kesto {
namespace {

TEST(MainDialogScreenshots, AreWritten) {
  const std::wstring folder = testing::ScreenshotFolder();
  const wchar_t* names[] = {L"dialog-first.png", L"invalid-directory.png", L"package-contents.png",
                            L"dialog-resized.png"};
  for (const wchar_t* name : names) DeleteFileW((folder + L"\\" + name).c_str());
  const std::optional<DWORD> exitCode = testing::RunInVirtualDesktop(
      testing::BuiltProgramPath(L"main_dialog_shot.exe"), testing::QuoteArgument(folder), 60000);
  ASSERT_TRUE(exitCode.has_value()) << "main_dialog_shot was not seen ending";
  EXPECT_EQ(*exitCode, 0u) << "main_dialog_shot: 3 a window did not appear, 1 a picture not written";

  std::vector<testing::RgbImage> pictures;
  for (const wchar_t* name : names) {
    const auto picture = testing::ReadPicture(folder + L"\\" + name);
    ASSERT_TRUE(picture.has_value()) << "no picture " << std::string(name, name + wcslen(name));
    pictures.push_back(*picture);
  }
  // The dialog: wider and taller than its smallest size; resized, larger still.
  EXPECT_GT(pictures[0].width, 400u);
  EXPECT_GT(pictures[0].height, 400u);
  EXPECT_GT(pictures[3].width, pictures[0].width + 200);
  EXPECT_GT(pictures[3].height, pictures[0].height + 40);
  // The warning box and the contents window are smaller windows of their own.
  EXPECT_LT(pictures[1].height, pictures[0].height / 2);
  EXPECT_GT(pictures[2].width, 150u);
  EXPECT_LT(pictures[2].width, pictures[0].width);
}

}  // namespace
}  // namespace kesto
