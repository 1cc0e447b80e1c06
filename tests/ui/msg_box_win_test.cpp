// The message box shown for real (Xvfb gives the suite a display) and worked from a second
// thread.
#include "common/test_text.h"
#include "ui/msg_box_win.h"

#include <gtest/gtest.h>
#include <richedit.h>

#include <string>
#include <vector>

#include "common/dialog_driver_win.h"
#include "common/text_printers.h"
#include "ui/message_box_queue_win.h"
#include "support/exceptions.h"
#include "ui/rich_edit_win.h"

namespace kesto {
namespace {

using namespace msg_box_id;
using testing::Click;
using testing::PressKey;
using testing::ShowAndDrive;
using testing::WindowText;

using testing::Wide;

// Converts a rectangle from dialog units to pixels in place, using the font of the given dialog,
// so expected sizes follow whatever font the box really has. Horizontal units are quarters of the
// average character width and vertical ones eighths of the height: with a 6 by 13 pixel font, 50
// by 14 units become 75 by 23 pixels.
RECT DialogUnits(HWND dialog, int x, int y, int cx, int cy) {
  RECT rect{x, y, x + cx, y + cy};
  MapDialogRect(dialog, &rect);
  return rect;
}

// One row of the flags table: what goes into ShowMsgBox and what the box must then look like and
// answer.
struct FlagsCase {
  const char* name;
  std::uint32_t flags;
  // Must not be empty: the last one is clicked to end the box when the key does not. The order is
  // otherwise not checked, just the number and the presence of each id.
  std::vector<int> buttons;
  int defaultId;  // 0: none
  LPCWSTR icon;   // null: no icon control
  UINT key;       // pressed after the checks
  // Zero means that the key must leave the box open.
  int result;     // the box's answer to that key
};

class MsgBoxFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(MsgBoxFlags, ButtonsLabelsDefaultIconAndKey) {
  const FlagsCase& c = GetParam();
  // Failed checks are gathered here while the box is open and reported after it has closed. The
  // driving lambda therefore runs on to the key press that ends the box, where an early return
  // would leave it waiting.
  std::vector<std::string> problems;
  const auto driven = ShowAndDrive(
      [&] { return ShowMsgBox(nullptr, c.flags, u"Do you want to continue with the installation anyway?", u"Kesto"); },
      [&](HWND box) {
        const auto check = [&problems](bool ok, const std::string& what) {
          if (!ok) problems.push_back(what);
        };
        // The origin is zero, so right and bottom are directly the width and height of a button.
        const RECT buttonSize = DialogUnits(box, 0, 0, 50, 14);
        int buttons = 0;
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
          if (testing::ClassName(child) == L"Button") ++buttons;
        }
        // The lookups by id below cannot notice a surplus button; this count does.
        check(buttons == static_cast<int>(c.buttons.size()), "number of buttons");
        for (const int id : c.buttons) {
          const HWND button = GetDlgItem(box, id);
          check(button != nullptr, "button " + std::to_string(id));
          if (!button) continue;
          check(WindowText(button) == Wide(MsgBoxButtonLabel(id)), "label of " + std::to_string(id));
          RECT rect;
          GetWindowRect(button, &rect);
          check(rect.right - rect.left == buttonSize.right && rect.bottom - rect.top == buttonSize.bottom,
                "size of " + std::to_string(id));
          // The button type is a value in the low style bits, not a flag, so it is masked out
          // before comparing.
          const bool isDefault = (GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
          check(isDefault == (id == c.defaultId), "default style of " + std::to_string(id));
        }
        const LRESULT defId = SendMessageW(box, DM_GETDEFID, 0, 0);
        // The answer holds the id in its low word and the marker DC_HASDEFID (0x534B) in its high
        // word, so a default id of 7 reads 0x534B0007. Rows without a default button skip this
        // check.
        if (c.defaultId != 0) check(defId == MAKELONG(c.defaultId, DC_HASDEFID), "DM_GETDEFID");
        const HWND icon = GetDlgItem(box, kMsgBoxIconId);
        check((icon != nullptr) == (c.icon != nullptr), "icon control");
        if (icon && c.icon) {
          // System icons loaded with a null instance are shared, so the same icon gives the same
          // handle and comparing handles is enough. For the same reason nothing is destroyed here.
          check(reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0)) == LoadIconW(nullptr, c.icon),
                "icon image");
        }
        check(WindowText(box) == L"Kesto", "title");
        PressKey(box, c.key);
        if (c.result == 0) {
          // The key answers nothing: the click posted after it (and handled after it) is what
          // ends the box.
          Click(box, c.buttons.back());
        }
      });
  EXPECT_TRUE(driven.found);
  EXPECT_TRUE(driven.closedByDriver);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  // For a key that must do nothing, the answer has to come from the click on the last button. In
  // WarningYesNoEscapeDoesNothing that is kNo; any other answer means that Escape itself closed
  // the box.
  EXPECT_EQ(driven.shown, c.result != 0 ? c.result : c.buttons.back());
}

// The flags are read digit by digit: the lowest hex digit picks the buttons, the next the icon,
// the third the default button, and 0x4000 and 0x8000 add Help and take away the default. So 0x134
// is Yes and No (4), the exclamation icon (3) and the second button as default (1), which makes
// Enter answer kNo. In 0x304 the fourth button is asked for where there are two, and the first is
// taken. The names become test names, so they must be unique and use letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Flags, MsgBoxFlags,
    ::testing::ValuesIn(std::vector<FlagsCase>{
        {"ErrorOkEnter", 0x10, {kOk}, kOk, IDI_HAND, VK_RETURN, kOk},
        {"ErrorOkEscape", 0x10, {kOk}, kOk, IDI_HAND, VK_ESCAPE, kOk},
        {"InformationOk", 0x40, {kOk}, kOk, IDI_ASTERISK, VK_RETURN, kOk},
        {"NoIcon", 0x00, {kOk}, kOk, nullptr, VK_RETURN, kOk},
        {"OkCancelEscape", 0x01, {kOk, kCancel}, kOk, nullptr, VK_ESCAPE, kCancel},
        {"QuestionYesNoCancel", 0x23, {kYes, kNo, kCancel}, kYes, IDI_QUESTION, VK_ESCAPE, kCancel},
        {"WarningYesNoEnter", 0x34, {kYes, kNo}, kYes, IDI_EXCLAMATION, VK_RETURN, kYes},
        {"WarningYesNoEscapeDoesNothing", 0x34, {kYes, kNo}, kYes, IDI_EXCLAMATION, VK_ESCAPE, 0},
        {"SecondButtonDefault", 0x134, {kYes, kNo}, kNo, IDI_EXCLAMATION, VK_RETURN, kNo},
        {"ThirdButtonDefault", 0x213, {kYes, kNo, kCancel}, kCancel, IDI_HAND, VK_RETURN, kCancel},
        {"DefaultBeyondButtonsIsFirst", 0x304, {kYes, kNo}, kYes, nullptr, VK_RETURN, kYes},
        {"AbortRetryIgnore", 0x102, {kAbort, kRetry, kIgnore}, kRetry, nullptr, VK_RETURN, kRetry},
        {"RetryCancel", 0x05, {kRetry, kCancel}, kRetry, nullptr, VK_RETURN, kRetry},
        {"CancelTryContinue", 0x206, {kCancel, kTryAgain, kContinue}, kContinue, nullptr, VK_RETURN, kContinue},
        {"HelpButton", 0x4040, {kOk, kHelp}, kOk, IDI_ASTERISK, VK_RETURN, kOk},
        {"NoDefaultEnterDoesNothing", 0x8034, {kYes, kNo}, 0, IDI_EXCLAMATION, VK_RETURN, 0},
    }),
    [](const ::testing::TestParamInfo<FlagsCase>& info) { return std::string(info.param.name); });

TEST(MsgBox, EmptyTitleIsError) {
  std::wstring title;
  const auto driven = ShowAndDrive([] { return ShowMsgBox(nullptr, 0, u"Text", u""); },
                                   [&](HWND box) {
                                     // Read before the click, since the window is gone once
                                     // ShowAndDrive returns.
                                     title = WindowText(box);
                                     Click(box, kOk);
                                   });
  EXPECT_EQ(driven.shown, kOk);
  EXPECT_EQ(title, L"Error");
}

// Flags 0 give a box without an icon, so the text begins at the left margin. Braces inside the
// text must not make it rich text, and the ampersand must stay as it is instead of marking a
// shortcut letter.
TEST(MsgBox, TextPlacedEightDialogUnitsFromTheEdges) {
  RECT text{}, expected{};
  std::wstring shown;
  ShowAndDrive([] { return ShowMsgBox(nullptr, 0, u"Plain text with {braces} & ampersands.", u"T"); },
               [&](HWND box) {
                 const HWND control = GetDlgItem(box, kMsgBoxTextId);
                 // Taken relative to the box's client area, the same origin that the converted
                 // dialog units count from.
                 text = testing::ClientRectOf(box, control);
                 expected = DialogUnits(box, 8, 8, 0, 0);
                 shown = WindowText(control);
                 Click(box, kOk);
               });
  EXPECT_EQ(text.left, expected.left);
  EXPECT_EQ(text.top, expected.top);
  EXPECT_EQ(shown, L"Plain text with {braces} & ampersands.");
}

struct Format {
  bool bold = false;
  bool italic = false;
};

// Selects the first occurrence of the word and asks the control for the format of that selection.
// The word must occur in the text, as the search result is not checked. It should also stand
// before the first line break: window text has two characters for a break where the control counts
// one, so later offsets would be shifted.
Format FormatOf(HWND control, const std::wstring& text, const std::wstring& word) {
  const auto at = static_cast<LPARAM>(text.find(word));
  SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(at), at + static_cast<LPARAM>(word.size()));
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  SendMessageW(control, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  // A mask bit is set only when the attribute is the same over the whole selection. A word that is
  // partly bold therefore counts as not bold.
  return Format{(format.dwMask & CFM_BOLD) && (format.dwEffects & CFE_BOLD),
                (format.dwMask & CFM_ITALIC) && (format.dwEffects & CFE_ITALIC)};
}

// Both openings, the short {\r and the full {\rtf1, must be taken as rich text. The two blanks
// after \b0 are needed: the first ends the control word and the second is the one shown. The
// accented letter stands in the source unescaped and must still arrive intact.
TEST(MsgBox, RichTextIsShownFormatted) {
  for (const std::u16string_view rich : {std::u16string_view(u"{\\r Plain \\b Strong\\b0  and \\i slanted\\i0 .\\line caf\u00e9}"),
                                         std::u16string_view(u"{\\rtf1 Plain \\b Strong\\b0  and \\i slanted\\i0 .\\line caf\u00e9}")}) {
    std::wstring shown;
    Format plain, strong, slanted;
    ShowAndDrive([&] { return ShowMsgBox(nullptr, 0x34, rich, u"T"); },
                 [&](HWND box) {
                   const HWND control = GetDlgItem(box, kMsgBoxTextId);
                   shown = WindowText(control);
                   plain = FormatOf(control, shown, L"Plain");
                   strong = FormatOf(control, shown, L"Strong");
                   slanted = FormatOf(control, shown, L"slanted");
                   Click(box, kNo);
                 });
    EXPECT_EQ(shown.find(L"\\b"), std::wstring::npos) << ToUtf8ForTest(rich);
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test.
    EXPECT_EQ(shown.rfind(L"Plain Strong and slanted.", 0), 0u);
    EXPECT_NE(shown.find(L"caf\u00e9"), std::wstring::npos);
    EXPECT_FALSE(plain.bold);
    EXPECT_TRUE(strong.bold);
    EXPECT_FALSE(strong.italic);
    EXPECT_TRUE(slanted.italic);
  }
}

TEST(MsgBox, LongTextScrollsInsideTheScreen) {
  ncstring text;
  // Far more than a screen holds: at 16 pixels a line, 300 lines would need 4800 pixels.
  for (int i = 1; i <= 300; ++i) text += u"A line of a long report about files in use.\n";
  RECT box{}, work{};
  bool scrollBar = false;
  LRESULT firstLine = -1;
  ShowAndDrive([&] { return ShowMsgBox(nullptr, 0x10, text, u"T"); },
               [&](HWND dialog) {
                 GetWindowRect(dialog, &box);
                 MONITORINFO info{};
                 info.cbSize = sizeof(info);
                 GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &info);
                 // The work area leaves out task bars, so it is a stricter limit than the whole
                 // monitor.
                 work = info.rcWork;
                 const HWND control = GetDlgItem(dialog, kMsgBoxTextId);
                 SCROLLBARINFO bar{};
                 bar.cbSize = sizeof(bar);
                 // Element 0 of the states describes the scroll bar as a whole. The call can
                 // succeed for a bar that is not shown, hence the second condition.
                 scrollBar = GetScrollBarInfo(control, OBJID_VSCROLL, &bar) &&
                             !(bar.rgstate[0] & STATE_SYSTEM_INVISIBLE);
                 // The box must open at the beginning of the text, not where filling the control
                 // ended.
                 firstLine = SendMessageW(control, EM_GETFIRSTVISIBLELINE, 0, 0);
                 Click(dialog, kOk);
               });
  EXPECT_GE(box.top, work.top);
  EXPECT_LE(box.bottom, work.bottom);
  EXPECT_GE(box.left, work.left);
  EXPECT_LE(box.right, work.right);
  EXPECT_TRUE(scrollBar);
  EXPECT_EQ(firstLine, 0);
}

TEST(MsgBox, WidthFollowsTheText) {
  // Shows a box with the given text, returns its outer width in pixels and hands back the number
  // of lines through the second parameter.
  const auto measure = [](std::u16string_view text, LRESULT& lines) {
    RECT rect{};
    ShowAndDrive([&] { return ShowMsgBox(nullptr, 0, text, u"T"); },
                 [&](HWND box) {
                   GetWindowRect(box, &rect);
                   lines = SendDlgItemMessageW(box, kMsgBoxTextId, EM_GETLINECOUNT, 0, 0);
                   Click(box, kOk);
                 });
    return rect.right - rect.left;
  };
  LRESULT shortLines = 0, mediumLines = 0, longLines = 0;
  const LONG shortWidth = measure(u"Done.", shortLines);
  const LONG mediumWidth = measure(u"The installation directory could not be secured completely.", mediumLines);
  ncstring longText;
  // Gives 200 characters without a line break, so more than one line can come only from wrapping.
  for (int i = 0; i < 40; ++i) longText += u"word ";
  const LONG longWidth = measure(longText, longLines);
  EXPECT_EQ(shortLines, 1);
  EXPECT_EQ(mediumLines, 1);  // a line that fits is not wrapped
  EXPECT_GT(longLines, 1);    // a long one is
  EXPECT_LT(shortWidth, mediumWidth);
  EXPECT_LT(mediumWidth, longWidth);
}

TEST(MsgBox, CheckBoxStateIsReturned) {
  for (const bool tick : {false, true}) {
    // Starts as the opposite of the expected result, so a box that never writes the variable fails
    // in both rounds. The round without a tick also shows that an incoming true does not tick the
    // box beforehand.
    bool dontShowAgain = !tick;
    std::wstring label;
    const auto driven = ShowAndDrive([&] { return ShowMsgBox(nullptr, 0x40, u"Done.", u"T", &dontShowAgain); },
                                     [&](HWND box) {
                                       const HWND check = GetDlgItem(box, kMsgBoxCheckBoxId);
                                       label = WindowText(check);
                                       // Sent, not posted: the box is ticked before the click on
                                       // OK goes out.
                                       if (tick) SendMessageW(check, BM_CLICK, 0, 0);
                                       Click(box, kOk);
                                     });
    EXPECT_EQ(driven.shown, kOk);
    EXPECT_EQ(label, L"Don't show this dialog again");
    EXPECT_EQ(dontShowAgain, tick);
  }
}

// The box must block every top-level window of its thread, both its owner and an unrelated one,
// and enable them again afterwards. The starting values are the opposite of what is expected, so a
// driver that never ran cannot pass.
TEST(MsgBox, OtherWindowsOfTheThreadAreDisabledMeanwhile) {
  const HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 50, nullptr,
                                     nullptr, nullptr, nullptr);
  const HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED | WS_VISIBLE, 200, 0, 100, 50, nullptr,
                                     nullptr, nullptr, nullptr);
  ASSERT_TRUE(other && owner);
  bool otherEnabled = true, ownerEnabled = true;
  HWND boxOwner = nullptr;
  std::size_t openDialogs = 0;
  bool dispatcher = false;
  ShowAndDrive([&] { return ShowMsgBox(owner, 0, u"Text", u"T"); },
               [&](HWND box) {
                 otherEnabled = IsWindowEnabled(other) != FALSE;
                 ownerEnabled = IsWindowEnabled(owner) != FALSE;
                 boxOwner = GetWindow(box, GW_OWNER);
                 // Counted while the box is open; the count must be back at zero once it has
                 // closed.
                 openDialogs = MessageBoxQueue::Get().OpenDialogCount();
                 // This process's own dispatcher (other test programs share the display).
                 const HWND queueWindow = MessageBoxQueue::Get().DispatcherWindow();
                 DWORD queueProcess = 0;
                 GetWindowThreadProcessId(queueWindow, &queueProcess);
                 dispatcher = queueWindow != nullptr && testing::ClassName(queueWindow) == L"Halvern.MessageBoxQueue" &&
                              queueProcess == GetCurrentProcessId();
                 Click(box, kOk);
               });
  EXPECT_FALSE(otherEnabled);
  EXPECT_FALSE(ownerEnabled);
  EXPECT_EQ(boxOwner, owner);
  EXPECT_EQ(openDialogs, 1u);
  EXPECT_TRUE(dispatcher);
  EXPECT_TRUE(IsWindowEnabled(other));
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(MessageBoxQueue::Get().OpenDialogCount(), 0u);
  // Must happen on this thread, as Windows lets a window be destroyed only by the thread that
  // created it.
  DestroyWindow(other);
  DestroyWindow(owner);
}

// Throws while the dialog is being set up, when Windows' own dialog code lies between the handler
// and the caller of ShowModal.
class ThrowingDialog : public DlgBox {
 protected:
  bool OnInitDialog() override { throw WStrException(u"failed while opening"); }
};

TEST(DlgBox, ExceptionOfAHandlerEndsTheDialogAndIsRaisedAgain) {
  DlgTmpl tmpl;
  tmpl.style = WS_POPUP | WS_CAPTION;
  tmpl.rect = DlgRect{0, 0, 100, 50};
  ThrowingDialog dialog;
  try {
    dialog.ShowModal(nullptr, tmpl);
    FAIL() << "no exception";
  } catch (const WStrException& error) {
    EXPECT_EQ(ncstring(error.Description()), u"failed while opening");
  }
  // The count of open dialogs must also be taken back when a dialog ends by an exception.
  EXPECT_EQ(MessageBoxQueue::Get().OpenDialogCount(), 0u);
}

class PlainDialog : public DlgBox {
 protected:
  bool OnInitDialog() override { return true; }
};

TEST(DlgBox, DialogThatCannotBeCreatedGivesMinusOne) {
  DlgTmpl tmpl;
  tmpl.style = WS_POPUP;
  tmpl.rect = DlgRect{0, 0, 100, 50};
  // No such window class is registered, and without DS_NOFAILCREATE in the style Windows gives up
  // the whole dialog when one control cannot be created.
  tmpl.Add(DlgItemTmpl(std::u16string_view(u"Kesto.NoSuchClass"), u"")).rect = DlgRect{0, 0, 10, 10};
  PlainDialog dialog;
  EXPECT_EQ(dialog.ShowModal(nullptr, tmpl), -1);
}

// The library's loads counted: the first fails with "module not found", any later one would fail
// with "access denied".
TEST(RichEditLibrary, FirstFailureIsKeptAndEveryLaterBoxReportsIt) {
  int loads = 0;
  std::wstring requested;
  RichEditLibrary library([&](const wchar_t* path) -> HMODULE {
    ++loads;
    requested = path;
    // Different codes per call show which load an error came from: 126 from the first, 5 from any
    // other.
    SetLastError(loads == 1 ? ERROR_MOD_NOT_FOUND : ERROR_ACCESS_DENIED);
    return nullptr;
  });
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    // Cleared in each round, so the code found after Show must have been set by Show and cannot be
    // left from the round before.
    SetLastError(ERROR_SUCCESS);
    MsgBox box(0x10, u"Text", u"T", false);
    EXPECT_EQ(box.Show(nullptr, library), -1);
    // Has to follow Show closely, as other Windows calls in between could overwrite the thread's
    // last error.
    EXPECT_EQ(GetLastError(), DWORD{ERROR_MOD_NOT_FOUND});
  }
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(library.Error(), DWORD{ERROR_MOD_NOT_FOUND});
  const ncstring text = library.ErrorText();
  // The compared prefix is exactly 36 characters long, up to and including the colon after 126;
  // what follows is not checked.
  EXPECT_EQ(text.view().substr(0, 36), u"LoadLibraryExW(): Windows error 126:") << ToUtf8ForTest(text.view());

  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  // The loader must get a full path, so that no search order decides which file is loaded. This
  // comparison is case-sensitive.
  EXPECT_EQ(requested, std::wstring(system, length) + L"\\Msftedit.dll");
}

// Two boxes share one library object and the real loader runs once: the second box uses the load
// kept from the first.
TEST(RichEditLibrary, SuccessfulLoadIsKept) {
  int loads = 0;
  RichEditLibrary library([&loads](const wchar_t* path) {
    ++loads;
    return LoadLibraryExW(path, nullptr, 0);
  });
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    MsgBox box(0, u"Text", u"T", false);
    const auto driven = ShowAndDrive([&] { return box.Show(nullptr, library); }, [](HWND dialog) { Click(dialog, 1); });
    EXPECT_EQ(driven.shown, 1);
  }
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(library.Error(), DWORD{0});
  EXPECT_TRUE(library.ErrorText().empty());
}

// The process's library is the system directory's, whatever lies beside the program.
TEST(RichEditLibrary, TheProcessLoadsTheSystemDirectorysLibrary) {
  // Comes first because GetModuleHandleW finds only modules that are already loaded.
  ASSERT_TRUE(LoadRichEdit50Library());
  const HMODULE module = GetModuleHandleW(L"msftedit.dll");
  ASSERT_NE(module, nullptr);
  wchar_t loaded[MAX_PATH];
  const DWORD loadedLength = GetModuleFileNameW(module, loaded, MAX_PATH);
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  // Compared without regard to case, since the loaded module's path may be spelled differently
  // from the one built here.
  EXPECT_EQ(CompareStringOrdinal(loaded, static_cast<int>(loadedLength), (std::wstring(system, length) + L"\\msftedit.dll").c_str(),
                                 -1, TRUE),
            CSTR_EQUAL)
      << std::string(loaded, loaded + loadedLength);
}

// Creates a bare control outside any dialog; the caller destroys it. Loading the library registers
// the RICHEDIT50W class, so it must come before the window is created. A failed load is noted with
// EXPECT because ASSERT cannot be used in a function that returns a value.
HWND RichEdit() {
  EXPECT_TRUE(LoadRichEdit50Library());
  return CreateWindowExW(0, L"RICHEDIT50W", L"", WS_POPUP | ES_MULTILINE | WS_VSCROLL, 0, 0, 300, 60, nullptr,
                         nullptr, nullptr, nullptr);
}

TEST(StreamTextIntoRichEdit, FormatsAndScrollPosition) {
  const HWND control = RichEdit();
  ASSERT_NE(control, nullptr);
  // With kPlain even a full rich text opening is shown literally; kDecide below goes by how the
  // text begins.
  StreamTextIntoRichEdit(control, RichEditFormat::kPlain, u"{\\rtf1 not rich}");
  EXPECT_EQ(WindowText(control), L"{\\rtf1 not rich}");
  StreamTextIntoRichEdit(control, RichEditFormat::kDecide, u"{\\r caf\u00e9 \\b bold\\b0}");
  const std::wstring shown = WindowText(control);
  EXPECT_EQ(shown, L"caf\u00e9 bold");
  EXPECT_TRUE(FormatOf(control, shown, L"bold").bold);

  ncstring lines;
  for (int i = 0; i < 100; ++i) lines += u"line\r\n";
  StreamTextIntoRichEdit(control, RichEditFormat::kDecide, lines);
  SendMessageW(control, EM_LINESCROLL, 0, 50);
  // Makes sure that the control really scrolled; otherwise the zero after the next fill would
  // prove nothing.
  EXPECT_GT(SendMessageW(control, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  StreamTextIntoRichEdit(control, RichEditFormat::kDecide, lines);
  EXPECT_EQ(SendMessageW(control, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  DestroyWindow(control);
}

}  // namespace
}  // namespace kesto
