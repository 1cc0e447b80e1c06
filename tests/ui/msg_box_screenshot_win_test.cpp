// Pictures of the installer's message boxes as a user sees them, written to the build tree's
// "screenshots" folder (build/win64/screenshots/) for people to look at. Each box is shown by
// msgbox_shot.exe inside a Wine virtual desktop, which draws window frames and title bars.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/child_process_win.h"

namespace kesto {
namespace {

std::wstring ScreenshotFolder() {
  std::wstring bin = testing::BuiltProgramPath(L"");  // ...\bin\ (with the backslash)
  bin.pop_back();
  const std::wstring folder = bin.substr(0, bin.find_last_of(L"\\/") + 1) + L"screenshots";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::vector<unsigned char> ReadFileBytes(const std::wstring& path) {
  std::vector<unsigned char> bytes;
  if (FILE* file = _wfopen(path.c_str(), L"rb")) {
    unsigned char buffer[4096];
    std::size_t read;
    while ((read = fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + read);
    fclose(file);
  }
  return bytes;
}

std::uint32_t BigEndian(const std::vector<unsigned char>& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         bytes[at + 3];
}

// One after the other: virtual desktops at the same place on the X screen would hide each other.
TEST(MsgBoxScreenshots, AreWritten) {
  const std::wstring folder = ScreenshotFolder();
  for (const std::wstring kind : {L"error", L"question", L"formatted"}) {
    SCOPED_TRACE(std::string(kind.begin(), kind.end()));
    const std::wstring path = folder + L"\\msgbox-" + kind + L".png";
    DeleteFileW(path.c_str());
    // A small desktop in the corner of the X screen, away from boxes other tests centre on it.
    const std::wstring desktop = L"KestoShot-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring commandLine = L"explorer.exe /desktop=" + desktop + L",640x320 " +
                                     testing::QuoteArgument(testing::BuiltProgramPath(L"msgbox_shot.exe")) + L" " +
                                     kind + L" " + testing::QuoteArgument(path);
    const auto result = testing::RunChild(commandLine, 60000);
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);

    const std::vector<unsigned char> png = ReadFileBytes(path);
    ASSERT_GT(png.size(), 24u) << "no picture at " << std::string(path.begin(), path.end());
    EXPECT_EQ(std::vector<unsigned char>(png.begin(), png.begin() + 8),
              (std::vector<unsigned char>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    // The box: wider than three buttons, taller than a title bar and a band.
    EXPECT_GT(BigEndian(png, 16), 200u);
    EXPECT_GT(BigEndian(png, 20), 100u);
  }
}

}  // namespace
}  // namespace kesto
