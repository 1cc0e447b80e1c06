// The question about a file the uninstaller could not move, shown for real (Xvfb gives the suite a
// display) and worked from a second thread. The processes come from a fake Restart Manager: Wine's
// reports none.
#include "common/test_text.h"
#include "upgrade/move_query_dialog_win.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <richedit.h>

#include <string>
#include <vector>

#include "common/dialog_driver_win.h"
#include "common/restart_manager_fake_win.h"
#include "common/text_printers.h"
#include "support/error_text.h"
#include "support/exceptions.h"
#include "ui/message_box_queue_win.h"
#include "upgrade/move_query_text.h"

namespace kesto {
namespace {

using namespace move_query_id;
using testing::Click;
using testing::FakeRestartManager;
using testing::PressKey;
using testing::ShowAndDrive;
using testing::WindowText;
using testing::WithLineFeeds;

constexpr std::u16string_view kPath = u"C:\\Program Files\\Halvern Kesto-9.67\\KestoCore.dll";

using testing::Wide;

// Reads one cell of the list view: the row goes in wParam, the column in iSubItem. The control
// writes straight into the local buffer, which works because the dialog lives in this same
// process. Text beyond 299 characters would be cut off.
std::wstring ListText(HWND list, int row, int column) {
  wchar_t buffer[300] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 300;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

// True when the last character of the rich edit control's text lies inside the control.
bool WholeTextShown(HWND control) {
  // 1200 is the code page number of UTF-16, and GTL_NUMCHARS asks for characters instead of bytes,
  // so the result can serve as a character index below.
  GETTEXTLENGTHEX query{GTL_PRECISE | GTL_NUMCHARS, 1200};
  const auto length = static_cast<LPARAM>(SendMessageW(control, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&query), 0));
  // An empty control counts as not shown; without this the index length - 1 below would be -1.
  if (length == 0) return false;
  POINTL last{};
  SendMessageW(control, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&last), length - 1);
  RECT client{};
  GetClientRect(control, &client);
  const auto lines = SendMessageW(control, EM_GETLINECOUNT, 0, 0);
  POINTL first{};
  SendMessageW(control, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&first), 0);
  // The last line's bottom: its top and the height of one line.
  const LONG lineHeight = lines > 1 ? (last.y - first.y) / static_cast<LONG>(lines - 1) : client.bottom;
  // Line height is measured from the text itself: with 4 lines, the first at y = 0 and the last at
  // y = 39, it is 39 / 3 = 13, and the last line ends at 52. With a single line there is no
  // distance to measure, so the control's full height stands in and the check passes only if that
  // line begins at the very top. A negative first.y means the text has scrolled up.
  return first.y >= 0 && last.y + lineHeight <= client.bottom;
}

// The error part is fixed to kPath and ERROR_SHARING_VIOLATION, so this fits only dialogs whose
// block was made with those two. The ending is the part that depends on the process query.
std::wstring ExpectedMessage(std::u16string_view ending) {
  return Wide(u"Uninstaller could not move file \"" + ncstring(kPath) + u"\" to a temporary location. " +
              DescribeErrorWithCode(kErrorKindWindows, ERROR_SHARING_VIOLATION, u"MoveFileEx()") + u"\n\n" +
              ending);
}

// What the driver saw of the dialog.
struct Seen {
  std::wstring title;
  std::wstring message;
  std::wstring instructions;
  std::vector<std::wstring> buttons;
  bool icon = false;
  bool wholeMessage = false;
  bool wholeInstructions = false;
  bool list = false;
  LRESULT rows = 0;         // items in the list
  LRESULT rowsVisible = 0;  // rows the list shows at once
  bool listScrolls = false;
  std::wstring firstRow[2];
  std::wstring lastRow[2];
  std::wstring headings[2];
  // These rectangles are in the dialog's client coordinates, so they can be compared with one
  // another and with client.
  RECT iconRect{}, messageRect{}, instructionsRect{}, listRect{}, retryRect{}, ignoreRect{};
  RECT client{};
  // Dialog units turned into pixels for this very dialog, because the ratio depends on its font.
  int tenUnitsX = 0;
  int eightUnits = 0;
  int fiveUnits = 0;
  // Both in screen coordinates, unlike the rectangles above; compare them only with each other.
  RECT frame{}, work{};
  HWND focus = nullptr;
  LRESULT defaultId = 0;
  HWND owner = nullptr;
  HWND retry = nullptr;
};

// Runs on the driver's thread while the dialog is open and copies what the checks need, since the
// controls are gone once Show() has returned. It must therefore come before the click that ends
// the dialog.
void Look(HWND dialog, Seen& seen) {
  seen.title = WindowText(dialog);
  const HWND message = GetDlgItem(dialog, kMessage);
  const HWND instructions = GetDlgItem(dialog, kInstructions);
  // The expected texts use \n, so the control's line breaks are brought to that form before they
  // are compared.
  seen.message = WithLineFeeds(WindowText(message));
  seen.instructions = WithLineFeeds(WindowText(instructions));
  seen.wholeMessage = WholeTextShown(message);
  seen.wholeInstructions = WholeTextShown(instructions);
  // The order here is the order the expected captions are listed in.
  for (const int id : {kRetry, kAbort, kIgnore}) seen.buttons.push_back(WindowText(GetDlgItem(dialog, id)));
  seen.icon = SendDlgItemMessageW(dialog, kIcon, STM_GETICON, 0, 0) != 0;
  const HWND list = GetDlgItem(dialog, kProcessList);
  seen.list = list != nullptr;
  seen.messageRect = testing::ClientRectOf(dialog, message);
  seen.instructionsRect = testing::ClientRectOf(dialog, instructions);
  seen.retry = GetDlgItem(dialog, kRetry);
  seen.retryRect = testing::ClientRectOf(dialog, seen.retry);
  seen.ignoreRect = testing::ClientRectOf(dialog, GetDlgItem(dialog, kIgnore));
  seen.iconRect = testing::ClientRectOf(dialog, GetDlgItem(dialog, kIcon));
  GetClientRect(dialog, &seen.client);
  seen.tenUnitsX = testing::UnitsX(dialog, 10);
  seen.eightUnits = testing::UnitsY(dialog, 8);
  seen.fiveUnits = testing::UnitsY(dialog, 5);
  GetWindowRect(dialog, &seen.frame);
  seen.owner = GetWindow(dialog, GW_OWNER);
  seen.defaultId = SendMessageW(dialog, DM_GETDEFID, 0, 0);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &seen.work, 0);
  // GetFocus() would only tell the focus of the calling thread, which is the driver's; the
  // dialog's thread has to be asked for its own.
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info)) seen.focus = info.hwndFocus;
  // Without a list the fields below keep their zero and empty defaults, so a test has to check
  // seen.list before it relies on them.
  if (list == nullptr) return;
  seen.listRect = testing::ClientRectOf(dialog, list);
  seen.rows = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
  // Counts the rows that fit fully into the list's height, whatever number of items it holds.
  seen.rowsVisible = SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0);
  // The list view sets this style on itself while its vertical scroll bar is shown, so it tells
  // whether the rows overflow.
  seen.listScrolls = (GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL) != 0;
  for (int column = 0; column < 2; ++column) {
    seen.firstRow[column] = ListText(list, 0, column);
    // The last index is the item count less one, so the count has to be fetched first.
    seen.lastRow[column] = ListText(list, static_cast<int>(seen.rows) - 1, column);
    wchar_t heading[64] = {};
    LVCOLUMNW query{};
    query.mask = LVCF_TEXT;
    query.pszText = heading;
    query.cchTextMax = 64;
    SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&query));
    seen.headings[column] = heading;
  }
}

struct ShowCase {
  const char* name;
  int processes;  // -1: the Restart Manager is not available
  std::u16string_view ending;
  LRESULT rowsVisible;  // 0: no list
};

class MoveQueryShown : public ::testing::TestWithParam<ShowCase> {};

TEST_P(MoveQueryShown, MessageListAndLayout) {
  const ShowCase& c = GetParam();
  FakeRestartManager rm;
  rm.available = c.processes >= 0;
  if (c.processes > 0) rm.processes = FakeRestartManager::Numbered(static_cast<std::size_t>(c.processes));
  const auto block = testing::MoveQueryBlock(ERROR_SHARING_VIOLATION, kPath);
  MoveQueryDialog dialog(block.data(), rm);
  Seen seen;
  const auto driven = ShowAndDrive([&] { return dialog.Show(); },
                                   [&](HWND window) {
                                     Look(window, seen);
                                     // Ends the dialog. Show() blocks the test's thread until
                                     // then, so the driver has to answer in each run.
                                     Click(window, kAbort);
                                   });
  EXPECT_TRUE(driven.found);
  EXPECT_EQ(driven.shown, kAbort);
  EXPECT_EQ(seen.title, L"Halvern Installer");
  EXPECT_TRUE(seen.icon);
  // The texts begin 10 dialog units right of the warning icon; the buttons stay in the middle.
  EXPECT_EQ(seen.iconRect.right - seen.iconRect.left, GetSystemMetrics(SM_CXICON));
  EXPECT_NEAR(seen.messageRect.left - seen.iconRect.right, seen.tenUnitsX, 1);
  EXPECT_EQ(seen.instructionsRect.left, seen.messageRect.left);
  // The row of buttons is centred when the margin left of Retry equals the one right of Ignore,
  // which means left + right = client width: in a client area 400 wide, 80 + 320. The tolerance of
  // 2 allows for rounding on both sides.
  EXPECT_NEAR(seen.retryRect.left + seen.ignoreRect.right, seen.client.right, 2);
  EXPECT_EQ(seen.message, ExpectedMessage(c.ending));
  EXPECT_EQ(seen.instructions, Wide(kMoveQueryInstructions));
  EXPECT_TRUE(seen.wholeMessage);
  EXPECT_TRUE(seen.wholeInstructions);
  EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{L"Retry", L"Abort", L"Ignore"}));
  // Retry has the focus and is the default button. (A window of a test running beside this one
  // may take the activation, and with it the thread's focus: then no control has it.)
  EXPECT_TRUE(seen.focus == seen.retry || seen.focus == nullptr);
  // DM_GETDEFID returns the button's identifier in the low word and DC_HASDEFID in the high word.
  EXPECT_EQ(seen.defaultId, MAKELONG(kRetry, DC_HASDEFID));
  // The dialog has no owner and lies in the middle of the work area.
  EXPECT_EQ(seen.owner, nullptr);
  // Compares the midpoints of window and work area; halving odd sums can put them one pixel apart.
  EXPECT_NEAR((seen.frame.left + seen.frame.right) / 2, (seen.work.left + seen.work.right) / 2, 1);
  EXPECT_NEAR((seen.frame.top + seen.frame.bottom) / 2, (seen.work.top + seen.work.bottom) / 2, 1);
  // The whole message is shown: the instructions follow it, 8 dialog units below.
  const RECT& above = c.rowsVisible == 0 ? seen.messageRect : seen.listRect;
  // With a list the gap is measured from the list's bottom edge, otherwise from the message's.
  EXPECT_NEAR(seen.instructionsRect.top - above.bottom, seen.eightUnits, 1);
  // The gaps would also be right around a message squeezed to almost nothing, so its own height is
  // checked too.
  EXPECT_GT(seen.messageRect.bottom - seen.messageRect.top, seen.eightUnits);
  EXPECT_GT(seen.retryRect.top, seen.instructionsRect.bottom);
  EXPECT_EQ(seen.list, c.rowsVisible != 0);
  if (c.rowsVisible == 0) return;
  EXPECT_NEAR(seen.listRect.top - seen.messageRect.bottom, seen.fiveUnits, 1);
  EXPECT_EQ(seen.rows, c.processes);
  EXPECT_EQ(seen.rowsVisible, c.rowsVisible);
  // Eight rows is the most the list grows to; from the ninth process on it scrolls.
  EXPECT_EQ(seen.listScrolls, c.processes > 8);
  EXPECT_EQ(seen.headings[0], L"PID");
  EXPECT_EQ(seen.headings[1], L"Application name");
  EXPECT_EQ(seen.firstRow[0], L"4100");
  EXPECT_EQ(seen.firstRow[1], L"Program 1.exe");
  // The fake numbers its processes upwards from 4100, so with 12 of them the last is 4100 + 12 - 1
  // = 4111, named "Program 12.exe".
  EXPECT_EQ(seen.lastRow[0], std::to_wstring(4100 + c.processes - 1));
  EXPECT_EQ(seen.lastRow[1], L"Program " + std::to_wstring(c.processes) + L".exe");
}

// The cases sit around the limits of the list's height: it has room for at least three rows (One,
// Two), grows with the processes (Five, Eight) and stops at eight (Twelve). The wording turns from
// "this process is" to "these processes are" at two.
INSTANTIATE_TEST_SUITE_P(
    Processes, MoveQueryShown,
    ::testing::ValuesIn(std::vector<ShowCase>{
        {"None", 0, u"Windows reports no processes are using the file.", 0},
        {"One", 1, u"Windows reports this process is using the file:", 3},
        {"Two", 2, u"Windows reports these processes are using the file:", 3},
        {"Five", 5, u"Windows reports these processes are using the file:", 5},
        {"Eight", 8, u"Windows reports these processes are using the file:", 8},
        {"Twelve", 12, u"Windows reports these processes are using the file:", 8},
    }),
    [](const ::testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

// There is no list here either, as with no processes, but the message must give the error instead
// of claiming that nothing uses the file.
TEST(MoveQueryShown, RestartManagerUnavailable) {
  FakeRestartManager rm;
  rm.available = false;
  const auto block = testing::MoveQueryBlock(ERROR_SHARING_VIOLATION, kPath);
  MoveQueryDialog dialog(block.data(), rm);
  Seen seen;
  const auto driven = ShowAndDrive([&] { return dialog.Show(); },
                                   [&](HWND window) {
                                     Look(window, seen);
                                     Click(window, kIgnore);
                                   });
  EXPECT_EQ(driven.shown, kIgnore);
  EXPECT_FALSE(dialog.ProcessQuerySucceeded());
  EXPECT_FALSE(seen.list);
  EXPECT_EQ(seen.message,
            ExpectedMessage(u"Could not obtain information about processes using the file:\n" +
                            DescribeErrorWithCode(kErrorKindWindows, ERROR_CALL_NOT_IMPLEMENTED,
                                                  u"TryGetRestartManagerProcessInfoForFile")));
  EXPECT_NEAR(seen.instructionsRect.top - seen.messageRect.bottom, seen.eightUnits, 1);
}

// A long path makes the message taller; the list, the instructions and the buttons move down for
// it and the dialog stays inside the work area.
TEST(MoveQueryShown, LongPathMakesTheMessageTaller) {
  FakeRestartManager rm;
  rm.processes = FakeRestartManager::Numbered(2);
  // The start has 35 characters and each folder adds 33, so the loop stops after 21 folders at
  // 728; the file name brings the path to 742. That is enough to wrap over many lines.
  std::u16string longPath = u"C:\\Program Files\\Halvern Kesto-9.67";
  while (longPath.size() < 700) longPath += u"\\A folder with a rather long name";
  longPath += u"\\KestoCore.dll";
  Seen shortSeen, longSeen;
  // Both runs use the same two processes, so the list is equally tall in both and each shift comes
  // from the message alone.
  for (const bool isLong : {false, true}) {
    const auto block = testing::MoveQueryBlock(ERROR_SHARING_VIOLATION, isLong ? std::u16string_view(longPath) : kPath);
    MoveQueryDialog dialog(block.data(), rm);
    ShowAndDrive([&] { return dialog.Show(); },
                 [&](HWND window) {
                   Look(window, isLong ? longSeen : shortSeen);
                   Click(window, kAbort);
                 });
  }
  const auto height = [](const RECT& r) { return r.bottom - r.top; };
  const int growth = height(longSeen.messageRect) - height(shortSeen.messageRect);
  // Eight vertical dialog units are the height of one character, so this asks for more than four
  // additional lines.
  EXPECT_GT(growth, 4 * longSeen.eightUnits);
  EXPECT_TRUE(longSeen.wholeMessage);
  // Everything below the message moves by exactly the growth, and the window gets taller by the
  // same amount: the gaps keep their size and nothing overlaps.
  EXPECT_EQ(longSeen.listRect.top - shortSeen.listRect.top, growth);
  EXPECT_EQ(longSeen.instructionsRect.top - shortSeen.instructionsRect.top, growth);
  EXPECT_EQ(longSeen.retryRect.top - shortSeen.retryRect.top, growth);
  EXPECT_EQ(height(longSeen.frame) - height(shortSeen.frame), growth);
  // The width stays as it was: a long path has to wrap and must not widen the dialog.
  EXPECT_EQ(longSeen.frame.right - longSeen.frame.left, shortSeen.frame.right - shortSeen.frame.left);
  EXPECT_GE(longSeen.frame.top, longSeen.work.top);
  EXPECT_LE(longSeen.frame.bottom, longSeen.work.bottom);
}

// A failed query leaves no process behind, even one the Restart Manager had written before failing.
TEST(MoveQueryShown, FailedQueryKeepsNoProcess) {
  FakeRestartManager rm;
  rm.processes = FakeRestartManager::Numbered(3);
  // The first answer says the buffer was too small, which makes the query ask again; the second
  // refuses and ends it. The failure thus comes after the first call has already been answered.
  rm.script = {{ERROR_MORE_DATA, 30}, {ERROR_ACCESS_DENIED, 0}};
  const auto block = testing::MoveQueryBlock(ERROR_SHARING_VIOLATION, kPath);
  MoveQueryDialog dialog(block.data(), rm);
  // The outcome of the query and the message can be had without Show(), so this test opens no
  // window and needs no driver.
  EXPECT_FALSE(dialog.ProcessQuerySucceeded());
  EXPECT_TRUE(dialog.Processes().empty());
  EXPECT_EQ(dialog.ProcessQueryError().code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Wide(dialog.MessageText()),
            ExpectedMessage(u"Could not obtain information about processes using the file:\n" +
                            DescribeErrorWithCode(kErrorKindWindows, ERROR_ACCESS_DENIED,
                                                  u"TryGetRestartManagerProcessInfoForFile, line 50: RmGetList")));
}

struct AnswerCase {
  const char* name;
  int processes;
  // Selects how the driver answers; with kClose the field what is not used.
  enum { kClick, kKey, kClose } how;
  int what;  // the button clicked or the key pressed
  // What Show() has to return.
  int result;
};

class MoveQueryAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(MoveQueryAnswer, ButtonsKeysAndCloseBox) {
  const AnswerCase& c = GetParam();
  FakeRestartManager rm;
  rm.processes = FakeRestartManager::Numbered(static_cast<std::size_t>(c.processes));
  const auto block = testing::MoveQueryBlock(ERROR_ACCESS_DENIED, kPath);
  MoveQueryDialog dialog(block.data(), rm);
  std::size_t openDialogs = 0;
  const auto driven = ShowAndDrive([&] { return dialog.Show(); },
                                   [&](HWND window) {
                                     // Counted while the dialog is open, and again after Show()
                                     // has returned: the dialog must be entered in the queue once
                                     // and taken out again whichever way it is closed.
                                     openDialogs = MessageBoxQueue::Get().OpenDialogCount();
                                     switch (c.how) {
                                       case AnswerCase::kClick:
                                         Click(window, c.what);
                                         break;
                                       case AnswerCase::kKey:
                                         PressKey(window, static_cast<UINT>(c.what));
                                         break;
                                       case AnswerCase::kClose:
                                         // The command the close box itself gives. It is posted,
                                         // so the driver does not wait for the dialog to handle
                                         // it.
                                         PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                                         break;
                                     }
                                   });
  EXPECT_TRUE(driven.closedByDriver);
  EXPECT_EQ(driven.shown, c.result);
  EXPECT_EQ(openDialogs, 1u);
  EXPECT_EQ(MessageBoxQueue::Get().OpenDialogCount(), 0u);
}

// Abort answers IDCANCEL, not IDABORT. Escape and the close box give the same result, so a dialog
// dismissed without a choice counts as Abort. Enter gives Retry, the default button. The cases
// with a list make sure that its presence changes none of this.
INSTANTIATE_TEST_SUITE_P(
    Answers, MoveQueryAnswer,
    ::testing::ValuesIn(std::vector<AnswerCase>{
        {"Retry", 0, AnswerCase::kClick, kRetry, IDRETRY},
        {"Abort", 0, AnswerCase::kClick, kAbort, IDCANCEL},
        {"Ignore", 0, AnswerCase::kClick, kIgnore, IDIGNORE},
        {"IgnoreWithList", 12, AnswerCase::kClick, kIgnore, IDIGNORE},
        {"EnterIsRetry", 1, AnswerCase::kKey, VK_RETURN, IDRETRY},
        {"EscapeIsAbort", 0, AnswerCase::kKey, VK_ESCAPE, IDCANCEL},
        {"EscapeIsAbortWithList", 12, AnswerCase::kKey, VK_ESCAPE, IDCANCEL},
        {"CloseBoxIsAbort", 0, AnswerCase::kClose, 0, IDCANCEL},
        {"CloseBoxIsAbortWithList", 1, AnswerCase::kClose, 0, IDCANCEL},
    }),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// Other commands (a notification of a button, an identifier that is not a button) answer nothing:
// the click posted after them, handled after them, is what ends the dialog.
TEST(MoveQueryAnswer, OtherCommandsAnswerNothing) {
  FakeRestartManager rm;
  const auto block = testing::MoveQueryBlock(ERROR_ACCESS_DENIED, kPath);
  MoveQueryDialog dialog(block.data(), rm);
  const auto driven = ShowAndDrive([&] { return dialog.Show(); },
                                   [&](HWND window) {
                                     // The identifier belongs to a real button, but the high word
                                     // says it only got the focus. A handler that looked at the
                                     // low word alone would take this for a click on Ignore.
                                     PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIgnore, BN_SETFOCUS), 0);
                                     // IDOK and IDYES come with notification code 0, the same as a
                                     // click, so only the identifier can rule them out.
                                     PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
                                     PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDYES, 0), 0);
                                     Click(window, kRetry);
                                   });
  // Had one of the earlier commands been answered, its identifier would be returned here instead.
  EXPECT_EQ(driven.shown, kRetry);
}

TEST(MoveQueryDialog, RichEditLibraryMissingGivesMinusOne) {
  FakeRestartManager rm;
  const auto block = testing::MoveQueryBlock(ERROR_ACCESS_DENIED, kPath);
  MoveQueryDialog dialog(block.data(), rm);
  // Stands in for the loading of the library: it fails as the system's loader would, with a null
  // handle and the reason as last error.
  RichEditLibrary missing([](const wchar_t*) -> HMODULE {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  });
  // No driver is needed, because Show() gives up before a window appears. -1 cannot be confused
  // with the identifier of a button.
  EXPECT_EQ(dialog.Show(missing), -1);
  // Show() has to leave the loader's error untouched on its way out, and it is read here before
  // other calls could replace it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// The whole path the uninstaller's caller takes: the real Restart Manager (Wine's reports no
// process), the real menu function, the product title of the run.
TEST(RunMoveQueryDialog, AnswersWhatTheUserChose) {
  const auto block = testing::MoveQueryBlock(ERROR_SHARING_VIOLATION, kPath);
  // The same block serves three dialogs in a row, one for each answer.
  for (const int button : {kRetry, kAbort, kIgnore}) {
    std::wstring message;
    const auto driven = ShowAndDrive([&] { return RunMoveQueryDialog(block.data()); },
                                     [&](HWND window) {
                                       message = WithLineFeeds(WindowText(GetDlgItem(window, kMessage)));
                                       Click(window, button);
                                     });
    // The button's identifier reaches the caller unchanged.
    EXPECT_EQ(driven.shown, button);
    EXPECT_EQ(message, ExpectedMessage(u"Windows reports no processes are using the file."));
  }
}

}  // namespace
}  // namespace kesto
