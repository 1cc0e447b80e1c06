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

  // What is drawn, below the title bar: the license on the window colour over much of the dialog,
  // the face colour around it, dark strokes of text; the links in blue just under the title bar.
  const COLORREF faceRef = GetSysColor(COLOR_BTNFACE);
  const COLORREF windowRef = GetSysColor(COLOR_WINDOW);
  const testing::Rgb face{GetRValue(faceRef), GetGValue(faceRef), GetBValue(faceRef)};
  const testing::Rgb window{GetRValue(windowRef), GetGValue(windowRef), GetBValue(windowRef)};
  const testing::RgbImage& dialog = pictures[0];
  const int width = static_cast<int>(dialog.width);
  const int height = static_cast<int>(dialog.height);
  const std::size_t area = dialog.width * dialog.height;
  const int below = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYSIZEFRAME);
  EXPECT_GT(testing::CountColour(dialog, {0, below, width, height}, window), area / 3);
  EXPECT_GT(testing::CountColour(dialog, {0, below, width, height}, face), area / 10);
  EXPECT_GT(testing::CountDarkPixels(dialog, {0, below, width, height}), 5000u);
  EXPECT_GT(testing::CountPixels(dialog, {0, below, width, below + 30},
                                 [](testing::Rgb c) { return c.b > 150 && c.r < 80 && c.g < 160; }),
            100u);
  // The warning box and the contents window carry text too.
  for (const std::size_t i : {std::size_t{1}, std::size_t{2}}) {
    const testing::RgbImage& p = pictures[i];
    EXPECT_GT(testing::CountDarkPixels(p, {0, below, static_cast<int>(p.width), static_cast<int>(p.height)}), 300u)
        << i;
  }
}

}  // namespace
}  // namespace kesto
