// The main dialog's size and layout, which depend on the desktop's work area: other tests' virtual
// desktops change it while they run, so these run alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ui/main_dialog_run_win.h"

namespace kesto {
namespace {

using testing::ClientRectOf;
using testing::DialogRun;
using testing::Item;
using testing::ShowAndDrive;
using testing::UnitsX;
using testing::UnitsY;

// Resizes the open dialog and compares every control with its margin in dialog units, converted to
// pixels for this dialog.
TEST(MainDialog, ResizingKeepsTheButtonsCentredAndStretchesTheRest) {
  DialogRun run;
  const auto driven = ShowAndDrive([&] { return static_cast<int>(run.Show()); }, [&](HWND dialog) {
    RECT frame;
    GetWindowRect(dialog, &frame);
    const RECT licenseBefore = ClientRectOf(dialog, IDC_KESTO_LICENSE);
    // Each step is added to the first frame size, not to the previous one, because frame is not
    // read again. {0, 0} checks the layout as first shown.
    for (const SIZE grow : {SIZE{0, 0}, SIZE{301, 120}, SIZE{-40, -30}}) {
      SCOPED_TRACE(std::to_string(grow.cx) + "x" + std::to_string(grow.cy));
      SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + grow.cx, frame.bottom - frame.top + grow.cy,
                   SWP_NOMOVE | SWP_NOZORDER);
      RECT client;
      GetClientRect(dialog, &client);
      const RECT install = ClientRectOf(dialog, IDC_KESTO_INSTALL);
      const RECT cancel = ClientRectOf(dialog, IDC_KESTO_CANCEL);
      EXPECT_EQ(client.bottom - install.bottom, UnitsY(dialog, 7));
      EXPECT_EQ(client.bottom - cancel.bottom, UnitsY(dialog, 7));
      // For an odd width the halves differ by a pixel, and each button is measured from its own
      // side. In a client 501 wide, half is 250: Install ends 3 units left of 251 and Cancel
      // starts 2 units right of 250.
      const int half = client.right / 2;
      EXPECT_EQ(install.right, client.right - half - UnitsX(dialog, 3));
      EXPECT_EQ(cancel.left, half + UnitsX(dialog, 2));
      for (const int rule : {IDC_KESTO_RULE_TOP, IDC_KESTO_RULE_MIDDLE, IDC_KESTO_RULE_BOTTOM}) {
        const RECT line = ClientRectOf(dialog, rule);
        EXPECT_EQ(line.left, UnitsX(dialog, 1));
        EXPECT_EQ(line.right, client.right - UnitsX(dialog, 1));
      }
      const RECT license = ClientRectOf(dialog, IDC_KESTO_LICENSE);
      EXPECT_EQ(license.right, client.right - UnitsX(dialog, 7));
      EXPECT_EQ(license.bottom, client.bottom - UnitsY(dialog, 69));
      // Compared only for growth: a shrinking window may be stopped by its smallest size, and the
      // bottom edge would then move by less than asked.
      if (grow.cy > 0) {
        EXPECT_EQ(license.bottom - licenseBefore.bottom, grow.cy);
      }
      const RECT web = ClientRectOf(dialog, IDC_KESTO_WEB_PAGE);
      EXPECT_EQ(web.right, client.right - UnitsX(dialog, 7));
    }
    // Smaller than the smallest size it allows: the window keeps that size.
    SetWindowPos(dialog, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    RECT small;
    GetClientRect(dialog, &small);
    // The limit applies to the client area, at least 240 dialog units each way, so the frame and
    // caption come on top of it.
    EXPECT_GE(small.right, UnitsX(dialog, 240));
    EXPECT_GE(small.bottom, UnitsY(dialog, 240));
    testing::Click(dialog, IDC_KESTO_CANCEL);
  });
  EXPECT_EQ(driven.shown, MainDialog::kCancelled);
}

TEST(MainDialog, TheFirstSizeIsTallerThanTheTemplateAndCentred) {
  DialogRun run;
  ShowAndDrive([&] { return static_cast<int>(run.Show()); }, [&](HWND dialog) {
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame;
    GetWindowRect(dialog, &frame);
    RECT client;
    GetClientRect(dialog, &client);
    const int height = frame.bottom - frame.top;
    // The template's client area is 262 units high. Taking the client height beyond that off the
    // window height leaves the template's height with its frame: 640 - (600 - 426) = 466, if 262
    // units are 426 pixels.
    const int templateHeight = height - (client.bottom - UnitsY(dialog, 262));
    // The window may grow by 80 units but not past 7/9 of the work area, and never falls below the
    // template. With 466 and 80 units as 130 pixels, a work area 1000 high gives 596, one of 720
    // gives 560, and one of 540 gives 466.
    const int expected = std::max(templateHeight, std::min<int>((work.bottom - work.top) * 7 / 9,
                                                                 templateHeight + UnitsY(dialog, 80)));
    EXPECT_EQ(height, expected);
    // An odd remainder cannot be split evenly, so the two sides may differ by one pixel.
    EXPECT_LE(std::abs((frame.left - work.left) - (work.right - frame.right)), 1);
    EXPECT_LE(std::abs((frame.top - work.top) - (work.bottom - frame.bottom)), 1);
    testing::Click(dialog, IDC_KESTO_CANCEL);
  });
}

}  // namespace
}  // namespace kesto
