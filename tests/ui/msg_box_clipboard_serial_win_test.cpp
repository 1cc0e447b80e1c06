// The message box's copy to the clipboard, shown for real and worked from a second thread. The
// clipboard belongs to the whole Wine desktop, so these tests run alone (a parallel test's copy
// would land in the same clipboard).
#include <gtest/gtest.h>

#include <string>

#include "common/dialog_driver_win.h"
#include "common/text_printers.h"
#include "common/wait_win.h"
#include "ui/msg_box_win.h"

namespace kesto {
namespace {

using namespace msg_box_id;
using testing::Click;
using testing::PressCtrlKey;
using testing::ClipboardTextCopiedBy;
using testing::ShowAndDrive;
using testing::WaitForDialog;
using testing::WindowText;

void EmptyTheClipboard() {
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
}

TEST(MsgBox, CtrlCCopiesTheContent) {
  EmptyTheClipboard();
  ncstring copied;
  const auto driven = ShowAndDrive([] { return ShowMsgBox(nullptr, 0x134, u"First line.\nSecond line.", u"Kesto Installer"); },
                                   [&](HWND box) {
                                     const DWORD before = GetClipboardSequenceNumber();
                                     PressCtrlKey(box, 'C');
                                     copied = ClipboardTextCopiedBy(box, before);
                                     Click(box, kNo);
                                   });
  EXPECT_EQ(driven.shown, kNo);
  EXPECT_EQ(copied,
            u"---------------------------\r\nKesto Installer\r\n---------------------------\r\n"
            u"First line.\r\nSecond line.\r\n---------------------------\r\nYes   No   \r\n"
            u"---------------------------\r\n");
}

TEST(MsgBox, CtrlCInTheTextCopiesRichTextAsShown) {
  EmptyTheClipboard();
  ncstring copied;
  ShowAndDrive([] { return ShowMsgBox(nullptr, 0, u"{\\r Path \\b C:\\\\K\\b0  is not secure.}", u"T"); },
               [&](HWND box) {
                 const HWND text = GetDlgItem(box, kMsgBoxTextId);
                 SetFocus(text);  // without effect from another thread; focus it on the box's thread:
                 SendMessageW(box, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(text), TRUE);
                 const DWORD before = GetClipboardSequenceNumber();
                 PressCtrlKey(box, 'C');
                 copied = ClipboardTextCopiedBy(box, before);
                 Click(box, kOk);
               });
  EXPECT_NE(copied.find(u"\r\nPath C:\\K is not secure.\r\n"), ncstring::npos) << ToUtf8ForTest(copied);
}

TEST(MsgBox, CopyFailureIsReportedInABox) {
  std::wstring report, reportTitle;
  const auto driven = ShowAndDrive(
      [] { return ShowMsgBox(nullptr, 0x10, u"Something failed.", u"Kesto Installer"); },
      [&](HWND box) {
        // This thread holds the clipboard open, so the box cannot open it.
        if (!OpenClipboard(nullptr)) return;
        PostMessageW(box, WM_COPY, 0, 0);
        const HWND failure = WaitForDialog(GetWindowThreadProcessId(box, nullptr), {box});
        CloseClipboard();
        if (!failure) return;
        report = WindowText(GetDlgItem(failure, kMsgBoxTextId));
        reportTitle = WindowText(failure);
        Click(failure, kOk);
        testing::WaitUntilGone(failure);
        Click(box, kOk);
      });
  EXPECT_EQ(driven.shown, kOk);
  EXPECT_EQ(report.rfind(L"Copying content to clipboard failed. ClipboardWriteT: OpenClipboard(): ", 0), 0u)
      << ToUtf8ForTest(std::u16string(report.begin(), report.end()));
  EXPECT_EQ(reportTitle, L"Kesto Installer");
}

}  // namespace
}  // namespace kesto
