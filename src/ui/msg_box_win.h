#pragma once

// The installer's message box: a dialog built from an in-memory template, the text in a rich
// edit control (long texts scroll, texts beginning "{\r " or "{\rtf" are shown formatted), the
// buttons, icon and default button of MessageBox-style flags, and Ctrl+C to copy the content.

#include <windows.h>

#include <memory>
#include <string_view>
#include <vector>

#include "support/nc_string.h"
#include "ui/dlg_box_win.h"
#include "ui/dlg_template.h"
#include "ui/msg_box_options.h"
#include "ui/rich_edit_win.h"
#include "ui/sub_wnd_win.h"

namespace kesto {

// Control identifiers besides the buttons (whose identifiers are their results).
inline constexpr int kMsgBoxIconId = 0x400;
inline constexpr int kMsgBoxTextId = 0x401;
inline constexpr int kMsgBoxCheckBoxId = 0x402;

inline constexpr std::u16string_view kMsgBoxCheckBoxText = u"Don't show this dialog again";

// The items of the message box's template.
class MsgBoxStc : public DlgStcTmpl {
 public:
  MsgBoxStc();
};
class MsgBoxRchEdt5 : public DlgRchEdt5Tmpl {
 public:
  MsgBoxRchEdt5();
};
class MsgBoxBtn : public DlgBtnTmpl {
 public:
  MsgBoxBtn(const MsgBoxButton& button, bool isDefault, bool first);
};
class MsgBoxChkBx : public DlgBtnTmpl {
 public:
  MsgBoxChkBx();
};

class MsgBox : public DlgBox {
 public:
  MsgBox(std::uint32_t flags, std::u16string_view text, std::u16string_view title, bool withCheckBox);

  // The identifier of the button pressed, or -1 when the box could not be shown (the last error
  // is that of the failure).
  int Show(HWND owner);
  // The same with the rich edit library given (tests give one whose load fails).
  int Show(HWND owner, RichEditLibrary& richEdit);
  bool CheckBoxChecked() const noexcept { return m_checked; }

  // What Ctrl+C puts on the clipboard: title, text and buttons between dashed lines.
  ncstring ClipboardText() const;

 protected:
  bool OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

 private:
  DlgTmpl BuildTemplate() const;
  void Layout();
  int MeasureTextHeight(int widthPx);
  void CenterWindow(int windowCx, int windowCy);
  void CopyToClipboard();
  bool IsButton(int id) const;
  void Finish(int result);

  std::uint32_t m_flags;
  ncstring m_text;
  ncstring m_title;
  bool m_withCheckBox;
  MsgBoxChoices m_choices;
  bool m_checked = false;
  HWND m_owner = nullptr;
  HWND m_textControl = nullptr;
  int m_requestedHeight = -1;
  int m_bandTopPx = 0;
  std::vector<std::unique_ptr<SubWnd_MsgBoxCopyForwarder>> m_forwarders;
};

// Shows a message box; an empty title becomes "Error". With dontShowAgain, the box has the check
// box "Don't show this dialog again", whose state is stored there. Returns the identifier of the
// button pressed, or -1 when the box could not be shown (the last error is kept).
int ShowMsgBox(HWND owner, std::uint32_t flags, std::u16string_view text, std::u16string_view title,
               bool* dontShowAgain = nullptr);

}  // namespace kesto
