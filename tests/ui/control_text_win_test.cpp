// The test helper that reads a window's text: the whole text however long, nothing from a window
// that is gone or does not answer, and paragraph ends made "\n".
#include "common/control_text_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

namespace kesto::testing {
namespace {

TEST(WindowText, ReadsTheWholeTextOrNothing) {
  const HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP | ES_MULTILINE, 0, 0, 100, 100, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(WindowText(edit), L"");
  // Longer than the fixed buffers the helper replaces.
  const std::wstring longText = std::wstring(3000, L'x') + L"\r\nend";
  ASSERT_TRUE(SetWindowTextW(edit, longText.c_str()));
  EXPECT_EQ(WindowText(edit), longText);
  DestroyWindow(edit);
  EXPECT_EQ(WindowText(edit), L"");
}

// A window whose thread stops taking messages must not hold the test.
TEST(WindowText, WindowThatDoesNotAnswerReadsAsEmpty) {
  const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(release, nullptr);
  HWND window = nullptr;
  const HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    window = CreateWindowExW(0, L"STATIC", L"busy", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    SetEvent(created);
    WaitForSingleObject(release, INFINITE);  // takes no message meanwhile
    if (window) DestroyWindow(window);
  });
  WaitForSingleObject(created, INFINITE);
  ASSERT_NE(window, nullptr);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(WindowText(window), L"");
  EXPECT_LT(GetTickCount64() - start, 20000u);
  SetEvent(release);
  owner.join();
  CloseHandle(created);
  CloseHandle(release);
}

struct LineEndCase {
  const wchar_t* name;
  std::wstring_view text;
  std::wstring_view shown;
};

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, BecomeLineFeeds) { EXPECT_EQ(WithLineFeeds(GetParam().text), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Table, LineEnds,
    ::testing::Values(LineEndCase{L"CrLf", L"a\r\nb", L"a\nb"}, LineEndCase{L"LoneCr", L"a\rb\r", L"a\nb\n"},
                      LineEndCase{L"LineFeedKept", L"a\nb\n", L"a\nb\n"},
                      LineEndCase{L"CrBeforeCrLf", L"a\r\r\nb", L"a\n\nb"}, LineEndCase{L"Empty", L"", L""},
                      LineEndCase{L"LfCr", L"a\n\rb", L"a\n\nb"}),
    [](const auto& info) {
      const std::wstring name = info.param.name;
      return std::string(name.begin(), name.end());
    });

}  // namespace
}  // namespace kesto::testing
