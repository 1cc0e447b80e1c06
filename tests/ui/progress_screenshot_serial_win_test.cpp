// Pictures of the installer's progress window as a user sees it, written to the build tree's
// "screenshots" folder for people to look at: progress_shot.exe shows it inside a Wine virtual
// desktop (which draws frames and title bars) at the start of the files, mid-way, with the
// question Cancel asks, and after Yes. A virtual desktop sets the screen for the whole prefix while
// it runs, so the test runs alone (serial).
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "common/image_check.h"
#include "common/test_text.h"
#include "common/virtual_desktop_win.h"

namespace kesto {
namespace {

testing::Rgb SystemColour(int index) {
  const COLORREF colour = GetSysColor(index);
  return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

TEST(ProgressScreenshots, ShowTheBarFillingAndTheCancel) {
  const std::wstring folder = testing::ScreenshotFolder();
  const std::vector<std::wstring> names = {L"progress-0.png", L"progress-mid.png", L"progress-question.png",
                                           L"progress-canceled.png"};
  for (const std::wstring& name : names) DeleteFileW((folder + L"\\" + name).c_str());
  const std::optional<DWORD> exitCode = testing::RunInVirtualDesktop(
      testing::BuiltProgramPath(L"progress_shot.exe"), testing::QuoteArgument(folder), 60000);
  ASSERT_TRUE(exitCode.has_value()) << "progress_shot was not seen ending";
  ASSERT_EQ(*exitCode, 0u) << "progress_shot: 3 a window did not appear or show its text, 1 a picture not written";

  std::vector<testing::RgbImage> pictures;
  for (const std::wstring& name : names) {
    const auto picture = testing::ReadPicture(folder + L"\\" + name);
    ASSERT_TRUE(picture.has_value()) << "no picture " << testing::Narrow(name);
    pictures.push_back(*picture);
  }
  const testing::RgbImage& start = pictures[0];
  const testing::RgbImage& mid = pictures[1];
  const testing::RgbImage& canceled = pictures[3];
  // One window, the same size in every state, wider than tall.
  EXPECT_GT(start.width, 300u);
  EXPECT_GT(start.width, 2 * start.height);
  for (const testing::RgbImage* p : {&mid, &canceled}) {
    EXPECT_EQ(p->width, start.width);
    EXPECT_EQ(p->height, start.height);
  }

  // Below the title bar: the dialog's face, dark strokes of the step and the percentage, and the
  // bar's fill in the selection colour, none at the start, about a third of the bar mid-way.
  const int below = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFIXEDFRAME);
  const testing::Rgb fill = SystemColour(COLOR_HIGHLIGHT);
  const auto body = [below](const testing::RgbImage& p) {
    return testing::PixelRect{0, below, static_cast<int>(p.width), static_cast<int>(p.height)};
  };
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const testing::RgbImage& p = pictures[i];
    SCOPED_TRACE(testing::Narrow(names[i]));
    EXPECT_GT(testing::CountColour(p, body(p), SystemColour(COLOR_BTNFACE)), p.width * p.height / 4);
    EXPECT_GT(testing::CountDarkPixels(p, body(p)), 150u);
  }
  const std::size_t startFill = testing::CountColour(start, body(start), fill);
  const std::size_t midFill = testing::CountColour(mid, body(mid), fill);
  EXPECT_LT(startFill, 50u);
  EXPECT_GT(midFill, 500u);
  EXPECT_GE(testing::CountColour(canceled, body(canceled), fill), midFill / 2) << "the bar was emptied by Cancel";
}

}  // namespace
}  // namespace kesto
