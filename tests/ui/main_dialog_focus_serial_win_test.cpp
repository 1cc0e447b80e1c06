// The main dialog's tests that look at the keyboard focus: they run alone, since a window that a
// test running beside them shows on the same display may take the focus (see main_dialog_win_test.cpp
// for the dialog's other tests).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/dialog_driver_win.h"
#include "ui/main_dialog_ids.h"
#include "ui/main_dialog_run_win.h"

namespace kesto {
namespace {

using testing::ClickButton;
using testing::ClickLink;
using testing::DialogRun;
using testing::FocusOf;
using testing::FontWeight;
using testing::Item;
using testing::ShowAndDrive;
using testing::WindowText;

// Follows the accept box through off, on and off again, and checks that the Install button's state
// and the bold font follow it each time.
TEST(MainDialog, UntickedLicenseDisablesTheButtonAndCancelChangesNothing) {
  DialogRun run;
  // Show() blocks in the dialog's modal loop while the second function works the dialog; its
  // result, cast to int, comes back as driven.shown.
  const auto driven = ShowAndDrive([&] { return static_cast<int>(run.Show()); }, [&](HWND dialog) {
    EXPECT_EQ(WindowText(dialog), L"Halvern Kesto 9.67-69 Installer");
    EXPECT_EQ(WindowText(Item(dialog, IDC_KESTO_DIRECTORY)), L"C:\\Program Files\\Halvern Kesto-9.67");
    EXPECT_EQ(WindowText(Item(dialog, IDC_KESTO_INSTALL)), L"Install");
    EXPECT_FALSE(IsWindowEnabled(Item(dialog, IDC_KESTO_INSTALL)));
    // Bold marks the step the user has to take next: the accept box while it is unticked, the
    // Install button afterwards. The two weights must change places together.
    EXPECT_EQ(FontWeight(Item(dialog, IDC_KESTO_ACCEPT)), FW_BOLD);
    EXPECT_LT(FontWeight(Item(dialog, IDC_KESTO_INSTALL)), FW_BOLD);
    EXPECT_EQ(FocusOf(dialog), Item(dialog, IDC_KESTO_LICENSE));
    // The license document is in the view.
    EXPECT_NE(WindowText(Item(dialog, IDC_KESTO_LICENSE)).find(L"END-USER LICENSE AGREEMENT"), std::wstring::npos);
    // A disabled button cannot be clicked, and Enter in the edit box confirms nothing.
    ClickButton(dialog, IDC_KESTO_INSTALL);
    // The dialog manager sends IDOK for Enter when there is no default button, so the dialog has
    // to ignore this command instead of closing.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    EXPECT_TRUE(IsWindow(dialog));

    ClickButton(dialog, IDC_KESTO_ACCEPT);
    EXPECT_TRUE(IsWindowEnabled(Item(dialog, IDC_KESTO_INSTALL)));
    EXPECT_EQ(FontWeight(Item(dialog, IDC_KESTO_INSTALL)), FW_BOLD);
    EXPECT_LT(FontWeight(Item(dialog, IDC_KESTO_ACCEPT)), FW_BOLD);
    ClickButton(dialog, IDC_KESTO_ACCEPT);
    EXPECT_FALSE(IsWindowEnabled(Item(dialog, IDC_KESTO_INSTALL)));
    // Escape reaches a dialog as IDCANCEL, so it must end with the same result as the Cancel
    // button.
    testing::PressKey(dialog, VK_ESCAPE);
  });
  EXPECT_EQ(driven.shown, MainDialog::kCancelled);
  EXPECT_TRUE(driven.closedByDriver);
  EXPECT_FALSE(run.acceptEula);
  // No directory was handed over for checking, since Install was never carried out.
  EXPECT_TRUE(run.checkedDirectories.empty());
  EXPECT_EQ(run.options, 0x10000u);
}

// With the license accepted beforehand the first focus goes to the directory instead of the
// license text, and the given caption replaces "Install" on the button.
TEST(MainDialog, StartedWithTheLicenseAcceptedFocusesTheDirectory) {
  DialogRun run;
  run.acceptEula = true;
  run.caption = u"Replace";
  const auto driven = ShowAndDrive([&] { return static_cast<int>(run.Show()); }, [&](HWND dialog) {
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_KESTO_ACCEPT), static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(IsWindowEnabled(Item(dialog, IDC_KESTO_INSTALL)));
    EXPECT_EQ(WindowText(Item(dialog, IDC_KESTO_INSTALL)), L"Replace");
    EXPECT_EQ(FocusOf(dialog), Item(dialog, IDC_KESTO_DIRECTORY));
    SendMessageW(dialog, WM_CLOSE, 0, 0);  // the close box
  });
  EXPECT_EQ(driven.shown, MainDialog::kCancelled);
}

TEST(MainDialog, PackageContentsOpenOnceAndReportTheirClosing) {
  DialogRun run;
  const auto driven = ShowAndDrive([&] { return static_cast<int>(run.Show()); }, [&](HWND dialog) {
    ClickLink(dialog, IDC_KESTO_CONTENTS_LINK);
    const HWND contents = run.ContentsWindowNow();
    // A failed ASSERT leaves only this function, not the test. The dialog is then still open, and
    // ShowAndDrive closes it by force and reports that as a failure too.
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(WindowText(contents), L"Halvern Kesto 9.67-69 Package Contents");
    // Being owned by the dialog keeps the contents window above it and has Windows destroy it
    // together with the dialog.
    EXPECT_EQ(GetWindow(contents, GW_OWNER), dialog);
    EXPECT_TRUE(GetWindowLongW(contents, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    const HWND view = GetWindow(contents, GW_CHILD);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(WindowText(view).find(L"uninst.exe"), std::wstring::npos);
    RECT client;
    RECT viewRect;
    GetClientRect(contents, &client);
    GetWindowRect(view, &viewRect);
    // The view's rectangle is in screen coordinates and the client's starts at 0, so only the
    // sizes can be compared: the view has to fill the client area.
    EXPECT_EQ(viewRect.right - viewRect.left, client.right);
    EXPECT_EQ(viewRect.bottom - viewRect.top, client.bottom);

    SetFocus(nullptr);
    // With TRUE as the last argument the message takes a window handle. It puts the focus in the
    // main dialog first, so that the second click on the link has to move it to the contents
    // window.
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(dialog, IDC_KESTO_DIRECTORY)), TRUE);
    ClickLink(dialog, IDC_KESTO_CONTENTS_LINK);
    EXPECT_EQ(run.ContentsWindowNow(), contents);
    const HWND focus = FocusOf(dialog);
    EXPECT_TRUE(focus == contents || IsChild(contents, focus)) << "the open window did not get the focus";
    int windows = 0;
    // The callback has to be a lambda without captures, so the counter travels through LPARAM. It
    // counts the thread's visible windows of the dialog class: the main dialog and one contents
    // window make 2, a second contents window would make 3.
    EnumThreadWindows(GetWindowThreadProcessId(dialog, nullptr), [](HWND window, LPARAM count) -> BOOL {
      if (IsWindowVisible(window) && testing::ClassName(window) == L"#32770") ++*reinterpret_cast<int*>(count);
      return TRUE;
    }, reinterpret_cast<LPARAM>(&windows));
    EXPECT_EQ(windows, 2);

    // SendMessageW returns only after the window has handled the close, so the checks can follow
    // without waiting.
    SendMessageW(contents, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(contents));
    EXPECT_EQ(run.ContentsWindowNow(), nullptr);
    ClickLink(dialog, IDC_KESTO_CONTENTS_LINK);  // opens again
    EXPECT_NE(run.ContentsWindowNow(), nullptr);
    testing::Click(dialog, IDC_KESTO_CANCEL);
  });
  EXPECT_EQ(driven.shown, MainDialog::kCancelled);
  // The contents window was still open when the dialog was cancelled; its handle must be reset in
  // that case as well.
  EXPECT_EQ(run.ContentsWindowNow(), nullptr);
}

}  // namespace
}  // namespace kesto
