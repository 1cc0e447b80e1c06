// Pictures of the question about a file the uninstaller could not move, as a user sees it, written
// to the build tree's "screenshots" folder for people to look at: move_query_shot.exe shows the
// dialog inside a Wine virtual desktop (which draws frames and title bars) with no, one and twelve
// processes using the file.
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
#include "common/test_text.h"
#include "common/virtual_desktop_win.h"

namespace kesto {
namespace {

TEST(MoveQueryScreenshots, AreWritten) {
  const std::wstring folder = testing::ScreenshotFolder();
  const wchar_t* names[] = {L"movequery-0.png", L"movequery-1.png", L"movequery-12.png"};
  for (const wchar_t* name : names) DeleteFileW((folder + L"\\" + name).c_str());
  const std::optional<DWORD> exitCode = testing::RunInVirtualDesktop(
      testing::BuiltProgramPath(L"move_query_shot.exe"), testing::QuoteArgument(folder), 60000);
  ASSERT_TRUE(exitCode.has_value()) << "move_query_shot was not seen ending";
  EXPECT_EQ(*exitCode, 0u) << "move_query_shot: 3 the dialog did not appear, 1 a picture not written";

  std::vector<testing::RgbImage> pictures;
  for (const wchar_t* name : names) {
    const auto picture = testing::ReadPicture(folder + L"\\" + name);
    ASSERT_TRUE(picture.has_value()) << "no picture " << std::string(name, name + wcslen(name));
    pictures.push_back(*picture);
  }
  // The same width each time; the list makes the dialog taller, the more so with more rows.
  EXPECT_GT(pictures[0].width, 480u);
  EXPECT_EQ(pictures[1].width, pictures[0].width);
  EXPECT_EQ(pictures[2].width, pictures[0].width);
  EXPECT_GT(pictures[1].height, pictures[0].height + 50);
  EXPECT_GT(pictures[2].height, pictures[1].height + 50);

  // What is drawn, below the title bar: the dialog's face in the system's colour, the warning
  // icon's yellow at the top left, dark strokes of text; with processes, the list's window colour.
  const COLORREF faceRef = GetSysColor(COLOR_BTNFACE);
  const COLORREF windowRef = GetSysColor(COLOR_WINDOW);
  const testing::Rgb face{GetRValue(faceRef), GetGValue(faceRef), GetBValue(faceRef)};
  const testing::Rgb window{GetRValue(windowRef), GetGValue(windowRef), GetBValue(windowRef)};
  const int below = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFIXEDFRAME);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const testing::RgbImage& p = pictures[i];
    const int width = static_cast<int>(p.width);
    const int height = static_cast<int>(p.height);
    const std::size_t area = p.width * p.height;
    SCOPED_TRACE(testing::Narrow(std::wstring(names[i])));
    EXPECT_GT(testing::CountColour(p, {0, below, width, height}, face), area / 3);
    EXPECT_GT(testing::CountPixels(p, {0, below, 80, below + 80},
                                   [](testing::Rgb c) { return c.r > 200 && c.g > 120 && c.b < 100; }),
              50u);
    EXPECT_GT(testing::CountDarkPixels(p, {0, below, width, height}), 1000u);
    if (i > 0) {
      EXPECT_GT(testing::CountColour(p, {0, below, width, height}, window), area / 20);
    }
  }
}

}  // namespace
}  // namespace kesto
