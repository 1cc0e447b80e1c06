// The installer's main dialog, shown on the test's thread and worked from a second one as a user
// would: the license check box and the main button, the directory's invalid characters, the check
// of the directory, the window's size and the package-contents window.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/dialog_driver_win.h"
#include "common/wait_win.h"
#include "ui/main_dialog_run_win.h"
#include "support/nc_string.h"
#include "ui/main_dialog_ids.h"
#include "ui/install_dir_text.h"
#include "ui/main_dialog_win.h"
#include "ui/rich_edit_win.h"

namespace kesto {
namespace {

using testing::ClickButton;
using testing::ClickLink;
using testing::ClientRectOf;
using testing::DialogRun;
using testing::FocusOf;
using testing::FontWeight;
using testing::Item;
using testing::SetDirectory;
using testing::ShowAndDrive;
using testing::WaitForDialog;
using testing::WindowText;

// The text typed into the directory edit, and the text the edit must hold once the warning has
// closed. Each invalid character becomes one underscore, so both strings have the same length.
struct InvalidDirectoryCase {
  const wchar_t* typed;
  const wchar_t* corrected;
};

class MainDialogInvalidDirectory : public ::testing::TestWithParam<InvalidDirectoryCase> {};

// The correction takes one press of Install and ends there: the box reports it, the edit shows the
// new text, and the path is not yet checked or accepted. The test leaves through Cancel, so the
// result is kCancelled.
TEST_P(MainDialogInvalidDirectory, IsCorrectedWithAWarningAndTheDialogStaysOpen) {
  DialogRun run;
  run.acceptEula = true;
  std::wstring boxTitle;
  std::wstring boxText;
  // The first lambda shows the dialog and blocks until it ends, the second works it meanwhile. An
  // ASSERT that fails in the second returns from that lambda only, so the expectations after
  // ShowAndDrive still run.
  const auto driven = ShowAndDrive([&] { return static_cast<int>(run.Show()); }, [&](HWND dialog) {
    SetDirectory(dialog, GetParam().typed);
    // A sent BM_CLICK, as in ClickButton, would return only when the button's handler does. A
    // modal box opened by that handler needs this thread to close it, so the click must not wait
    // for the handler.
    testing::Click(dialog, IDC_KESTO_INSTALL);
    // The box runs on the dialog's own thread. The dialog is passed along so that the wait finds
    // the box and not the dialog itself.
    const HWND box = WaitForDialog(GetWindowThreadProcessId(dialog, nullptr), {dialog}, 10000);
    ASSERT_NE(box, nullptr) << "no warning";
    boxTitle = WindowText(box);
    // The message is found by its wording among the box's direct children, since the buttons are
    // children too. If no child matches, boxText stays empty and the comparison at the end fails.
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      const std::wstring text = WindowText(child);
      if (text.find(L"invalid") != std::wstring::npos) boxText = text;
    }
    EXPECT_EQ(GetWindow(box, GW_OWNER), dialog);
    testing::PressKey(box, VK_RETURN);
    // The edit is read only after the box has gone, so the test holds whether the text is replaced
    // before or after the warning is shown.
    ASSERT_TRUE(testing::WaitUntilGone(box));
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(WindowText(Item(dialog, IDC_KESTO_DIRECTORY)), GetParam().corrected);
    testing::Click(dialog, IDC_KESTO_CANCEL);
  });
  EXPECT_EQ(driven.shown, MainDialog::kCancelled);
  EXPECT_EQ(boxTitle, L"Invalid installation directory");
  EXPECT_EQ(boxText, L"The provided installation path is invalid. Replacing invalid characters with underscores.");
  EXPECT_TRUE(run.checkedDirectories.empty());
}

// A colon survives only as part of a drive followed by a backslash: "C:Kesto" loses its colon, and
// so does "a:b" inside a share, while the leading backslashes of the share stay. In the last case
// the five characters after "b" (greater-than, bar, quote, asterisk and tab) give five
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainDialogInvalidDirectory,
    ::testing::ValuesIn(std::vector<InvalidDirectoryCase>{
        {L"C:\\Program Files\\Kesto?", L"C:\\Program Files\\Kesto_"},
        {L"C:Kesto", L"C_Kesto"},
        {L"\\\\server\\share\\a:b", L"\\\\server\\share\\a_b"},
        {L"D:\\a<b>|\"*\tc", L"D:\\a_b_____c"},
    }));

// A folder without a drive or a share would be read against the elevated installer's current
// folder: refused with a message, the dialog stays open with the text as typed, nothing checked.
TEST(MainDialog, ARelativeDirectoryIsRefusedAndTheDialogStaysOpen) {
  // No drive at all, a root without a drive, and a server without a share. None of them holds an
  // invalid character, so the message about the full path appears and not the underscore warning.
  for (const wchar_t* typed : {L"Apps\\Kesto", L"\\Kesto", L"\\\\server"}) {
    SCOPED_TRACE(std::string(typed, typed + wcslen(typed)));
    // A new run for each path, so the list of checked directories starts empty each time.
    DialogRun run;
    run.acceptEula = true;
    std::wstring boxText;
    const auto driven = ShowAndDrive([&] { return static_cast<int>(run.Show()); }, [&](HWND dialog) {
      SetDirectory(dialog, typed);
      testing::Click(dialog, IDC_KESTO_INSTALL);
      const HWND box = WaitForDialog(GetWindowThreadProcessId(dialog, nullptr), {dialog}, 10000);
      ASSERT_NE(box, nullptr) << "no message";
      EXPECT_EQ(WindowText(box), L"Invalid installation directory");
      for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring text = WindowText(child);
        if (text.find(L"full path") != std::wstring::npos) boxText = text;
      }
      testing::PressKey(box, VK_RETURN);
      ASSERT_TRUE(testing::WaitUntilGone(box));
      EXPECT_TRUE(IsWindow(dialog));
      EXPECT_EQ(WindowText(Item(dialog, IDC_KESTO_DIRECTORY)), typed);
      testing::Click(dialog, IDC_KESTO_CANCEL);
    });
    EXPECT_EQ(driven.shown, MainDialog::kCancelled);
    // The search above needs only "full path" to pick the right child; here the whole message is
    // compared.
    EXPECT_EQ(boxText, std::wstring(kRelativeDirMessage.begin(), kRelativeDirMessage.end()));
    EXPECT_TRUE(run.checkedDirectories.empty());
  }
}

// Confirming takes two presses of Install here: the first only corrects the text, the second finds
// it valid and asks the check. The recorder's default answer, 0x200000, lets the dialog close as
// confirmed.
TEST(MainDialog, AValidDirectoryIsCheckedWithTheDialogAsOwnerAndConfirmed) {
  DialogRun run;
  run.acceptEula = true;
  const auto driven = ShowAndDrive([&] { return static_cast<int>(run.Show()); }, [&](HWND dialog) {
    SetDirectory(dialog, L"C:\\Kesto:Data\\..\\Kesto");  // the drive colon stays, the other goes
    testing::Click(dialog, IDC_KESTO_INSTALL);
    const HWND box = WaitForDialog(GetWindowThreadProcessId(dialog, nullptr), {dialog}, 5000);
    ASSERT_NE(box, nullptr);
    testing::PressKey(box, VK_RETURN);
    ASSERT_TRUE(testing::WaitUntilGone(box));
    EXPECT_EQ(WindowText(Item(dialog, IDC_KESTO_DIRECTORY)), L"C:\\Kesto_Data\\..\\Kesto");
    testing::Click(dialog, IDC_KESTO_INSTALL);
  });
  EXPECT_EQ(driven.shown, MainDialog::kConfirmed);
  // ASSERT and not EXPECT, because the first elements are read below. One entry also shows that
  // the first press did not reach the check.
  ASSERT_EQ(run.checkedDirectories.size(), 1u);
  // The ".." is handed on as typed: neither the check nor the resulting directory gets a resolved
  // path.
  EXPECT_EQ(run.checkedDirectories[0], u"C:\\Kesto_Data\\..\\Kesto");
  // The check sees the options from before its own answer, 0x10000. The answer is combined with
  // them afterwards: 0x10000 with 0x200000 gives 0x210000.
  EXPECT_EQ(run.checkedOptions[0], 0x10000u);
  EXPECT_EQ(run.installDir.view(), u"C:\\Kesto_Data\\..\\Kesto");
  EXPECT_TRUE(run.acceptEula);
  EXPECT_EQ(run.options, 0x210000u);  // the finding the user accepted joins the options
  // The recorder copies mainWindow while the check runs. It must hold a window then and be null
  // again once the dialog has ended.
  EXPECT_NE(run.ownerDuringCheck, nullptr);
  EXPECT_EQ(run.mainWindow, nullptr);
}

TEST(MainDialog, DecliningInTheCheckKeepsTheDialogOpen) {
  DialogRun run;
  run.acceptEula = true;
  // An empty optional is the refusal; a value would be taken as accepted findings and close the
  // dialog.
  run.answer = [] { return std::optional<std::uint32_t>(); };
  bool openAfterCheck = false;
  bool checked = false;
  const auto driven = ShowAndDrive([&] { return static_cast<int>(run.Show()); }, [&](HWND dialog) {
    testing::Click(dialog, IDC_KESTO_INSTALL);
    // Once the check was asked and the click's handler has returned, the dialog is still open.
    checked = testing::WaitFor([&] { return run.checkCalls > 0; }, 10000) && testing::WaitForItsLoop(dialog);
    openAfterCheck = IsWindow(dialog) && IsWindowVisible(dialog);
    testing::Click(dialog, IDC_KESTO_CANCEL);
  });
  EXPECT_TRUE(checked) << "the check was not asked, or the dialog did not come back to its loop, within 10 s";
  EXPECT_TRUE(openAfterCheck);
  EXPECT_EQ(driven.shown, MainDialog::kCancelled);
  EXPECT_EQ(run.checkedDirectories.size(), 1u);
  // A refused check leaves the options as they were passed in.
  EXPECT_EQ(run.options, 0x10000u);
  EXPECT_EQ(run.mainWindow, nullptr);
}

// The exception starts in the directory check, while the dialog is handling the click, and must
// come out of Show on the thread that called it.
TEST(MainDialog, AFailingCheckEndsTheDialogWithItsException) {
  DialogRun run;
  run.acceptEula = true;
  run.answer = []() -> std::optional<std::uint32_t> { throw std::runtime_error("check failed"); };
  bool thrown = false;
  ShowAndDrive(
      [&] {
        // Caught inside the lambda, so ShowAndDrive gets an ordinary number back. The -1 is not
        // examined; the flag carries the result.
        try {
          return static_cast<int>(run.Show());
        } catch (const std::runtime_error&) {
          thrown = true;
          return -1;
        }
      },
      [&](HWND dialog) { testing::Click(dialog, IDC_KESTO_INSTALL); });
  EXPECT_TRUE(thrown);
  // The window handle is cleared on the way out through an exception as well, not only after a
  // normal end.
  EXPECT_EQ(run.mainWindow, nullptr);
}

TEST(MainDialog, TheFolderLinkOpensTheFolderBrowserOwnedByTheDialog) {
  DialogRun run;
  bool titled = false;
  // As in the installer, the dialog's thread is a single-threaded COM apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const auto driven = ShowAndDrive([&] { return static_cast<int>(run.Show()); }, [&](HWND dialog) {
    // Posted: the browser is modal and would hold a sent message until it closes.
    const HWND link = Item(dialog, IDC_KESTO_FOLDER_LINK);
    PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    const HWND browser = WaitForDialog(GetWindowThreadProcessId(dialog, nullptr), {dialog}, 10000);
    ASSERT_NE(browser, nullptr) << "no folder browser";
    EXPECT_EQ(GetWindow(browser, GW_OWNER), dialog);
    for (HWND child = GetWindow(browser, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      if (WindowText(child) == L"Please Select Kesto Install Directory") titled = true;
    }
    // Posted like the clicks above, so this thread does not wait inside the browser's handling;
    // the next line waits for the window to go.
    PostMessageW(browser, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(testing::WaitUntilGone(browser));
    // Cancelled: the directory stays as it was.
    EXPECT_EQ(WindowText(Item(dialog, IDC_KESTO_DIRECTORY)), L"C:\\Program Files\\Halvern Kesto-9.67");
    testing::Click(dialog, IDC_KESTO_CANCEL);
  });
  // Each successful CoInitializeEx needs its CoUninitialize, also when it returned S_FALSE because
  // COM was already initialized on this thread. A failed call must not be balanced.
  if (SUCCEEDED(com)) CoUninitialize();
  EXPECT_TRUE(titled);
  EXPECT_EQ(driven.shown, MainDialog::kCancelled);
}

}  // namespace
}  // namespace kesto
