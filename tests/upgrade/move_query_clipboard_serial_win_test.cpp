// The process list's "Copy" command of the question about a file the uninstaller could not move.
// The clipboard belongs to the whole Wine desktop, so these tests run alone. The list is
// right-clicked for real; the popup menu's choice comes from the test through the dialog's menu
// function (a seam), which also sees the menu built; one test works the real menu with the keyboard.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/dialog_driver_win.h"
#include "common/restart_manager_fake_win.h"
#include "common/text_printers.h"
#include "common/wait_win.h"
#include "upgrade/move_query_dialog_win.h"

namespace kesto {
namespace {

using namespace move_query_id;
using testing::Click;
using testing::FakeRestartManager;
using testing::ClipboardText;
using testing::ShowAndDrive;
using testing::WaitFor;
using testing::WaitForDialog;

constexpr std::u16string_view kSentinel = u"left by the test";

void PutSentinel() {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (kSentinel.size() + 1) * sizeof(char16_t));
  if (auto* chars = static_cast<char16_t*>(GlobalLock(block))) {
    kSentinel.copy(chars, kSentinel.size());
    chars[kSentinel.size()] = u'\0';
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
  }
  CloseClipboard();
}

// A right click on the list's first row, as the mouse gives it.
void RightClickFirstRow(HWND list) {
  RECT row{};
  row.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
  const LPARAM at = MAKELPARAM(row.left + 10, (row.top + row.bottom) / 2);
  PostMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, at);
  PostMessageW(list, WM_RBUTTONUP, 0, at);
}

struct MenuSeen {
  std::atomic<int> calls{0};
  HWND owner = nullptr;
  int items = 0;
  std::wstring text;
  UINT id = 0;
};

MoveQueryDialog::PopupMenuFunction Choose(UINT command, MenuSeen& seen) {
  return [command, &seen](HWND owner, HMENU menu, POINT) -> UINT {
    ++seen.calls;
    seen.owner = owner;
    seen.items = GetMenuItemCount(menu);
    wchar_t text[32] = {};
    GetMenuStringW(menu, 0, text, 32, MF_BYPOSITION);
    seen.text = text;
    seen.id = GetMenuItemID(menu, 0);
    return command;
  };
}

struct CopyCase {
  const char* name;
  UINT chosen;          // what the menu returns
  bool holdClipboard;   // the test holds the clipboard open meanwhile
  bool copied;
};

class MoveQueryCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(MoveQueryCopy, RightClickOnTheList) {
  const CopyCase& c = GetParam();
  PutSentinel();
  FakeRestartManager rm;
  rm.processes = {{4100, u"Kesto"}, {4321, u"Windows Explorer"}, {77, u"\u00c4rger \u65e5\u672c.exe"}};
  const auto block = testing::MoveQueryBlock(ERROR_SHARING_VIOLATION, u"C:\\Kesto\\KestoCore.dll");
  MenuSeen menu;
  MoveQueryDialog dialog(block.data(), rm, Choose(c.chosen, menu));
  HWND dialogWindow = nullptr;
  bool otherDialog = false;
  bool menuCalled = false;
  bool backInLoop = false;
  ncstring copied;
  const auto driven = ShowAndDrive([&] { return dialog.Show(); },
                                   [&](HWND window) {
                                     dialogWindow = window;
                                     const bool held = c.holdClipboard && OpenClipboard(nullptr);
                                     RightClickFirstRow(GetDlgItem(window, kProcessList));
                                     menuCalled = WaitFor([&] { return menu.calls > 0; }, 10000);
                                     // The copy (and anything it would show) is over once the
                                     // dialog's thread is back in its loop.
                                     backInLoop = testing::WaitForItsLoop(window);
                                     if (held) CloseClipboard();
                                     // A failed copy is not reported.
                                     otherDialog = WaitForDialog(GetWindowThreadProcessId(window, nullptr), {window},
                                                                 0) != nullptr;
                                     copied = ClipboardText();
                                     Click(window, kIgnore);
                                   });
  EXPECT_EQ(driven.shown, kIgnore);
  EXPECT_TRUE(menuCalled) << "the right click did not reach the menu within 10 s";
  EXPECT_TRUE(backInLoop) << "the dialog did not come back to its loop within 10 s";
  EXPECT_EQ(menu.calls, 1);
  EXPECT_EQ(menu.owner, dialogWindow);
  EXPECT_EQ(menu.items, 1);
  EXPECT_EQ(menu.text, L"Copy");
  EXPECT_EQ(menu.id, kCopyCommand);
  EXPECT_FALSE(otherDialog);
  if (c.copied) {
    EXPECT_EQ(copied, u"4100\tKesto\r\n4321\tWindows Explorer\r\n77\t\u00c4rger \u65e5\u672c.exe\r\n");
  } else {
    EXPECT_EQ(copied, kSentinel);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Menu, MoveQueryCopy,
    ::testing::ValuesIn(std::vector<CopyCase>{
        {"CopyChosen", kCopyCommand, false, true},
        {"MenuDismissed", 0, false, false},
        {"ClipboardBusyIsIgnored", kCopyCommand, true, false},
    }),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// The visible popup menu of the thread, once its loop runs (the thread is in popup-menu mode).
HWND FindMenuWindow(DWORD threadId) {
  HWND found = nullptr;
  WaitFor(
      [&] {
        EnumThreadWindows(
            threadId,
            [](HWND window, LPARAM param) -> BOOL {
              if (!IsWindowVisible(window) || testing::ClassName(window) != L"#32768") return TRUE;
              *reinterpret_cast<HWND*>(param) = window;
              return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        return found != nullptr && GetGUIThreadInfo(threadId, &info) && (info.flags & GUI_POPUPMENUMODE) != 0;
      },
      10000, 20);
  return found;
}

// The real popup menu (TrackPopupMenu), its item chosen with the arrow key and Enter.
TEST(MoveQueryCopy, RealMenuChosenWithTheKeyboard) {
  PutSentinel();
  FakeRestartManager rm;
  rm.processes = {{4100, u"Kesto"}, {4321, u"Windows Explorer"}};
  const auto block = testing::MoveQueryBlock(ERROR_SHARING_VIOLATION, u"C:\\Kesto\\KestoCore.dll");
  MoveQueryDialog dialog(block.data(), rm);
  bool menuShown = false;
  ncstring copied;
  const DWORD before = GetClipboardSequenceNumber();
  const auto driven = ShowAndDrive([&] { return dialog.Show(); },
                                   [&](HWND window) {
                                     RightClickFirstRow(GetDlgItem(window, kProcessList));
                                     const HWND menu = FindMenuWindow(GetWindowThreadProcessId(window, nullptr));
                                     menuShown = menu != nullptr;
                                     if (menuShown) {
                                       for (const UINT key : {VK_DOWN, VK_RETURN}) {
                                         PostMessageW(menu, WM_KEYDOWN, key, 1);
                                         PostMessageW(menu, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
                                       }
                                       copied = testing::ClipboardTextCopiedBy(window, before);
                                     }
                                     Click(window, kRetry);
                                   });
  EXPECT_EQ(driven.shown, kRetry);
  EXPECT_TRUE(menuShown);
  EXPECT_EQ(copied, u"4100\tKesto\r\n4321\tWindows Explorer\r\n");
}

}  // namespace
}  // namespace kesto
