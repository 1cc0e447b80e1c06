// Pictures of the installer's message boxes as a user sees them, written to the build tree's
// "screenshots" folder (build/win64/screenshots/) for people to look at. Each box is shown by
// msgbox_shot.exe inside a Wine virtual desktop, which draws window frames and title bars. The
// picture must show the box and its text: the text control's area holds dark strokes.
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

// "left top right bottom" as msgbox_shot writes it.
bool ReadTextRect(const std::wstring& path, testing::PixelRect& rect) {
  FILE* file = _wfopen(path.c_str(), L"r");
  if (!file) return false;
  const bool read = fscanf(file, "%d %d %d %d", &rect.left, &rect.top, &rect.right, &rect.bottom) == 4;
  fclose(file);
  return read;
}

// One after the other: virtual desktops on the same X screen would hide each other.
TEST(MsgBoxScreenshots, AreWritten) {
  const std::wstring folder = testing::ScreenshotFolder();
  for (const std::wstring kind : {L"error", L"question", L"waiting", L"formatted"}) {
    SCOPED_TRACE(std::string(kind.begin(), kind.end()));
    const std::wstring path = folder + L"\\msgbox-" + kind + L".png";
    const std::wstring rectPath = path + L".text";
    DeleteFileW(path.c_str());
    DeleteFileW(rectPath.c_str());
    const std::optional<DWORD> shotExitCode = testing::RunInVirtualDesktop(
        testing::BuiltProgramPath(L"msgbox_shot.exe"), kind + L" " + testing::QuoteArgument(path), 50000);
    ASSERT_TRUE(shotExitCode.has_value()) << "msgbox_shot was not seen ending";
    EXPECT_EQ(*shotExitCode, 0u) << "msgbox_shot: 3 no box, 1 picture not written, 2 wrong command line";

    const auto image = testing::ReadPicture(path);
    ASSERT_TRUE(image.has_value()) << "no picture at " << std::string(path.begin(), path.end());
    // The box: wider than three buttons, taller than a title bar and a band.
    EXPECT_GT(image->width, 200u);
    EXPECT_GT(image->height, 100u);

    testing::PixelRect text;
    ASSERT_TRUE(ReadTextRect(rectPath, text));
    EXPECT_GE(text.left, 0);
    EXPECT_GE(text.top, 0);
    EXPECT_LE(text.right, static_cast<int>(image->width));
    EXPECT_LE(text.bottom, static_cast<int>(image->height));
    EXPECT_GT(text.right - text.left, 50);
    EXPECT_GT(text.bottom - text.top, 8);
    // Drawn text: at least the strokes of a dozen letters, well below the share of a filled area.
    const std::size_t dark = testing::CountDarkPixels(*image, text);
    const std::size_t area = static_cast<std::size_t>(text.right - text.left) * static_cast<std::size_t>(text.bottom - text.top);
    EXPECT_GT(dark, 100u) << "the text area of the picture is blank";
    EXPECT_LT(dark, area / 2) << "the text area of the picture is mostly dark";
  }
}

}  // namespace
}  // namespace kesto
