// The test helper that works dialogs from a second thread: when its dialog never shows, the test
// must end soon with a failure instead of hanging in whatever modal loop holds the thread.
#include "common/dialog_driver_win.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>

namespace kesto::testing {
namespace {

constexpr int kPlainWindowResult = 42;

// A window of another class than a dialog's, in a modal loop of its own that ends when the window
// is destroyed (the default handling of WM_CLOSE destroys it).
int ShowPlainWindowModally() {
  static const ATOM windowClass = [] {
    WNDCLASSW description{};
    description.lpfnWndProc = DefWindowProcW;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = L"Kesto.DriverTestWindow";
    return RegisterClassW(&description);
  }();
  if (windowClass == 0) return -1;
  const HWND window = CreateWindowExW(0, L"Kesto.DriverTestWindow", L"Not a dialog", WS_POPUP | WS_VISIBLE, 0, 0,
                                      200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return -1;
  MSG message;
  while (IsWindow(window) && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return kPlainWindowResult;
}

TEST(DialogDriver, DialogThatNeverAppearsClosesTheThreadsWindowAndFails) {
  static DriveResult driven;
  static ULONGLONG elapsedMs;
  static bool driveCalled;
  driveCalled = false;
  EXPECT_NONFATAL_FAILURE(
      {
        const ULONGLONG start = GetTickCount64();
        driven = ShowAndDrive(ShowPlainWindowModally, [](HWND) { driveCalled = true; }, 500);
        elapsedMs = GetTickCount64() - start;
      },
      "no dialog appeared within 500 ms; the windows of the thread were closed");
  EXPECT_FALSE(driven.found);
  EXPECT_TRUE(driven.forcedEnd);
  EXPECT_FALSE(driveCalled);
  EXPECT_EQ(driven.shown, kPlainWindowResult);  // the window's own loop ended, not the test
  EXPECT_LT(elapsedMs, 5000u);
}

TEST(DialogDriver, ShowThatReturnsWithoutADialogFailsAtOnce) {
  static DriveResult driven;
  static ULONGLONG elapsedMs;
  EXPECT_NONFATAL_FAILURE(
      {
        const ULONGLONG start = GetTickCount64();
        driven = ShowAndDrive([] { return -1; }, [](HWND) {});
        elapsedMs = GetTickCount64() - start;
      },
      "show() returned before any dialog appeared");
  EXPECT_FALSE(driven.found);
  EXPECT_FALSE(driven.forcedEnd);
  EXPECT_EQ(driven.shown, -1);
  EXPECT_LT(elapsedMs, 2000u);  // not the whole wait for a dialog
}

// A dialog whose driver forgets to answer it: closed by force, and the test fails at the call.
TEST(DialogDriver, DialogLeftOpenByTheDriverFails) {
  static DriveResult driven;
  EXPECT_NONFATAL_FAILURE(
      driven = ShowAndDrive([] { return MessageBoxW(nullptr, L"Left open", L"Driver test", MB_OK); }, [](HWND) {}),
      "ms after the driver's last step: it was closed by force");
  EXPECT_TRUE(driven.found);
  EXPECT_FALSE(driven.closedByDriver);
  // Closed by WM_CLOSE: Windows' box answers OK, Wine's Cancel.
  EXPECT_TRUE(driven.shown == IDOK || driven.shown == IDCANCEL) << driven.shown;
}

// A dialog that ignores WM_CLOSE and every button identifier: the test program ends with the reason
// (instead of hanging until the test runner's timeout).
INT_PTR CALLBACK IgnoresEverything(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG || message == WM_COMMAND || message == WM_CLOSE || message == WM_SYSCOMMAND;
}

int ShowStubbornDialog() {
  struct alignas(4) {
    DLGTEMPLATE header;
    WORD menu, windowClass, title;
  } dialogTemplate{{WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 10, 10, 100, 40}, 0, 0, 0};
  return static_cast<int>(DialogBoxIndirectW(GetModuleHandleW(nullptr), &dialogTemplate.header, nullptr,
                                             IgnoresEverything));
}

TEST(DialogDriverDeathTest, DialogThatCannotBeClosedEndsTheProgramWithTheReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ShowAndDrive(ShowStubbornDialog, [](HWND) {}), ::testing::ExitedWithCode(3),
              "ignored WM_CLOSE and every button identifier");
}

}  // namespace
}  // namespace kesto::testing
