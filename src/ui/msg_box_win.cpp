/*
 * Shows a modal message box whose text sits in a rich edit control. Show loads the rich edit
 * library, builds a template with provisional sizes and runs the dialog; OnInitDialog then fills
 * the text control and calls Layout. Layout measures the text by asking the control for its wanted
 * size, and the answer comes back through OnMessage into m_requestedHeight before the real
 * positions are computed. OnMessage also ends the dialog by way of Finish, while ShowMsgBox wraps
 * the whole run in one call and preserves the last error.
 */
#include "ui/msg_box_win.h"

#include <richedit.h>

#include <algorithm>

#include "support/exceptions.h"
#include "support/win_text_win.h"
#include "ui/clipboard_win.h"
#include "ui/msg_box_layout.h"
#include "ui/rich_edit_win.h"

namespace kesto {
namespace {

// The widest text before it wraps, in dialog units, and the share of the work area a box may use.
constexpr int kMaxTextCx = 280;
// The control gets this height while it is measured, so that ordinary texts fit without a scroll
// bar narrowing their lines.
constexpr int kMeasureHeightPx = 30000;

// The initial values are the fallback when the system's font cannot be read.
struct DialogFont {
  ncstring face = u"MS Shell Dlg 2";
  std::uint16_t points = 8;
};

// The font of the system's own message boxes.
DialogFont MessageFont() {
  DialogFont font;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return font;
  const LOGFONTW& message = metrics.lfMessageFont;
  if (message.lfFaceName[0] == L'\0' || message.lfHeight == 0) return font;
  const HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  const int height = message.lfHeight < 0 ? -message.lfHeight : message.lfHeight;
  font.face = FromWinText(message.lfFaceName);
  // Converts pixels to points: an lfHeight of -12 at 96 dpi gives 12 * 72 / 96 = 9.
  font.points = static_cast<std::uint16_t>(std::max(1, MulDiv(height, 72, dpi)));
  return font;
}

// Gives 0 when no device context is available; a null font measures with the context's default
// one. The previous font is selected back before the release, so the caller may delete its own
// afterwards.
int TextWidthPx(HWND window, HFONT font, std::u16string_view text) {
  const HDC dc = GetDC(window);
  if (dc == nullptr) return 0;
  const HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  SIZE size{};
  GetTextExtentPoint32W(dc, WinChars(text), static_cast<int>(text.size()), &size);
  if (previous) SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return size.cx;
}

UINT SoundOf(std::uint16_t iconResource) {
  switch (iconResource) {
    case 0x7F01:
      return MB_ICONHAND;
    case 0x7F02:
      return MB_ICONQUESTION;
    case 0x7F03:
      return MB_ICONEXCLAMATION;
    case 0x7F04:
      return MB_ICONASTERISK;
    default:
      return MB_OK;
  }
}

// "\n" line ends as "\r\n" (the clipboard's text form).
ncstring WithCrLf(std::u16string_view text) {
  ncstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A line end that already has its "\r" stays as it is: "a\nb\r\nc" becomes "a\r\nb\r\nc".
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out += u'\r';
    out += text[i];
  }
  return out;
}

}  // namespace

MsgBoxStc::MsgBoxStc() {
  style = WS_CHILD | WS_VISIBLE | SS_ICON;
  id = kMsgBoxIconId;
}

MsgBoxRchEdt5::MsgBoxRchEdt5() {
  // Without WS_TABSTOP the Tab key passes over the text, though SetFocus can still put the focus
  // there.
  style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
  id = kMsgBoxTextId;
}

MsgBoxBtn::MsgBoxBtn(const MsgBoxButton& button, bool isDefault, bool first) : DlgBtnTmpl(button.label) {
  // WS_GROUP on the first button alone makes the buttons one group for the arrow keys; the check
  // box starts a group of its own.
  style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | (first ? WS_GROUP : 0);
  id = static_cast<std::uint16_t>(button.id);
}

MsgBoxChkBx::MsgBoxChkBx() : DlgBtnTmpl(kMsgBoxCheckBoxText) {
  style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX;
  id = kMsgBoxCheckBoxId;
}

// The choices are worked out once here, so the template, the layout and the clipboard text share
// one button list.
MsgBox::MsgBox(std::uint32_t flags, std::u16string_view text, std::u16string_view title, bool withCheckBox)
    : m_flags(flags),
      m_text(text),
      m_title(title.empty() ? std::u16string_view(u"Error") : title),
      m_withCheckBox(withCheckBox),
      m_choices(MsgBoxChoicesFromFlags(flags)) {}

DlgTmpl MsgBox::BuildTemplate() const {
  const DialogFont font = MessageFont();
  DlgTmpl tmpl;
  tmpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  tmpl.exStyle = WS_EX_DLGMODALFRAME;
  if (m_flags & (MB_TOPMOST | MB_SYSTEMMODAL)) tmpl.exStyle |= WS_EX_TOPMOST;
  tmpl.title = m_title;
  tmpl.fontFace = font.face;
  tmpl.fontPointSize = font.points;

  // Sizes for a short text; the box is laid out again once the text is measured.
  MsgBoxLayoutInput input;
  input.hasIcon = m_choices.iconResource != 0;
  input.iconCx = 21;
  input.iconCy = 20;
  input.textCx = 120;
  input.textCy = 8;
  input.buttonCount = static_cast<int>(m_choices.buttons.size());
  input.hasCheckBox = m_withCheckBox;
  input.checkBoxCx = 110;
  const MsgBoxLayout layout = ComputeMsgBoxLayout(input);
  tmpl.rect = DlgRect{0, 0, static_cast<std::int16_t>(layout.clientCx), static_cast<std::int16_t>(layout.clientCy)};

  if (input.hasIcon) tmpl.Add(MsgBoxStc()).rect = layout.icon;
  tmpl.Add(MsgBoxRchEdt5()).rect = layout.text;
  for (std::size_t i = 0; i < m_choices.buttons.size(); ++i) {
    const bool isDefault = static_cast<int>(i) == m_choices.defaultIndex;
    // The layout was given this list's size as its button count, so both vectors have the same
    // length.
    tmpl.Add(MsgBoxBtn(m_choices.buttons[i], isDefault, i == 0)).rect = layout.buttons[i];
  }
  if (m_withCheckBox) tmpl.Add(MsgBoxChkBx()).rect = layout.checkBox;
  return tmpl;
}

int MsgBox::Show(HWND owner) { return Show(owner, RichEdit50Library()); }

int MsgBox::Show(HWND owner, RichEditLibrary& richEdit) {
  // After a failed load every box fails with the error of that first attempt.
  if (!richEdit.Load()) return -1;
  // Must be set before the dialog runs, because Layout and CenterWindow read it during
  // initialization.
  m_owner = owner;
  const DlgTmpl tmpl = BuildTemplate();
  return static_cast<int>(ShowModal(owner, tmpl));
}

bool MsgBox::IsButton(int id) const {
  return std::any_of(m_choices.buttons.begin(), m_choices.buttons.end(),
                     [id](const MsgBoxButton& button) { return button.id == id; });
}

void MsgBox::Finish(int result) {
  // The check box can be read only while the window exists, so its state is saved before End.
  if (m_withCheckBox) m_checked = IsDlgButtonChecked(Window(), kMsgBoxCheckBoxId) == BST_CHECKED;
  End(result);
}

bool MsgBox::OnInitDialog() {
  const HWND window = Window();
  m_textControl = GetDlgItem(window, kMsgBoxTextId);
  SendMessageW(m_textControl, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_WINDOW)));
  // Without this mask the control sends no EN_REQUESTRESIZE, and MeasureTextHeight would return
  // -1.
  SendMessageW(m_textControl, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
  StreamTextIntoRichEdit(m_textControl, RichEditFormat::kDecide, m_text);

  if (m_choices.iconResource != 0) {
    // Icons loaded this way are shared system resources and need no DestroyIcon.
    const HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(m_choices.iconResource));
    SendDlgItemMessageW(window, kMsgBoxIconId, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  }

  // Ctrl+C copies the content wherever the focus is.
  auto forward = [this, window](HWND control) {
    auto forwarder = std::make_unique<SubWnd_MsgBoxCopyForwarder>(window);
    // If the control is missing or cannot be attached, the forwarder is freed at once and the box
    // goes on without it.
    if (control && forwarder->Attach(control)) m_forwarders.push_back(std::move(forwarder));
  };
  forward(m_textControl);
  for (const MsgBoxButton& button : m_choices.buttons) forward(GetDlgItem(window, button.id));
  if (m_withCheckBox) forward(GetDlgItem(window, kMsgBoxCheckBoxId));

  // Needs the text in place, since it measures what the control holds.
  Layout();

  // Matches OnMessage, which ignores IDCANCEL when there is no Escape result; the greyed close box
  // shows this to the user.
  if (m_choices.escapeResult == 0) EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  if (m_choices.defaultIndex >= 0) {
    const int id = m_choices.buttons[static_cast<std::size_t>(m_choices.defaultIndex)].id;
    SendMessageW(window, DM_SETDEFID, static_cast<WPARAM>(id), 0);
    SetFocus(GetDlgItem(window, id));
  } else {
    // Without a default button, Enter answers nothing.
    SetFocus(m_textControl);
  }
  // A box without an owner is the installer's whole window (a console program has no other): it
  // comes to the front like the system's own message boxes.
  if (m_owner == nullptr || (m_flags & MB_SETFOREGROUND)) SetForegroundWindow(window);
  MessageBeep(SoundOf(m_choices.iconResource));
  // By the WM_INITDIALOG convention false means that the focus was set here and the dialog manager
  // should leave it.
  return false;
}

// SendMessageW returns after the control has notified its parent, so OnMessage has stored the
// height by then; -1 remains if no notification came. The control keeps the measuring size, so
// Layout has to place it afterwards.
int MsgBox::MeasureTextHeight(int widthPx) {
  m_requestedHeight = -1;
  SetWindowPos(m_textControl, nullptr, 0, 0, widthPx, kMeasureHeightPx, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(m_textControl, EM_REQUESTRESIZE, 0, 0);
  return m_requestedHeight;
}

void MsgBox::Layout() {
  const HWND window = Window();
  // Mapping 4 by 8 dialog units yields the pixel size of the dialog's base units, which the
  // conversions below divide by.
  RECT units{0, 0, 4, 8};
  MapDialogRect(window, &units);
  const int unitX = std::max<int>(units.right, 1);  // pixels per 4 horizontal dialog units
  const int unitY = std::max<int>(units.bottom, 1);  // pixels per 8 vertical dialog units
  // Rounds up so that nothing is cut off: with unitX = 7, 100 px become 58 units, or 101.5 px,
  // whereas 57 would give only 99.75.
  const auto toDluX = [unitX](int px) { return (px * 4 + unitX - 1) / unitX; };
  const auto toDluY = [unitY](int px) { return (px * 8 + unitY - 1) / unitY; };
  const auto toPx = [window](const DlgRect& r) {
    RECT rect{r.x, r.y, r.x + r.cx, r.y + r.cy};
    MapDialogRect(window, &rect);
    return rect;
  };

  HMONITOR monitor = MonitorFromWindow(m_owner ? m_owner : window, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO monitorInfo{};
  monitorInfo.cbSize = sizeof(monitorInfo);
  // Stands in for the work area if the monitor cannot be queried.
  RECT work{0, 0, 1024, 768};
  if (GetMonitorInfoW(monitor, &monitorInfo)) work = monitorInfo.rcWork;
  const int workCx = work.right - work.left;
  const int workCy = work.bottom - work.top;

  MsgBoxLayoutInput input;
  input.hasIcon = m_choices.iconResource != 0;
  input.iconCx = toDluX(GetSystemMetrics(SM_CXICON));
  input.iconCy = toDluY(GetSystemMetrics(SM_CYICON));
  input.buttonCount = static_cast<int>(m_choices.buttons.size());
  input.hasCheckBox = m_withCheckBox;
  const HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  if (m_withCheckBox) {
    input.checkBoxCx = toDluX(GetSystemMetrics(SM_CXMENUCHECK) + TextWidthPx(window, dialogFont, kMsgBoxCheckBoxText) + 8);
  }
  {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
      const HFONT caption = CreateFontIndirectW(&metrics.lfCaptionFont);
      const int titlePx = TextWidthPx(window, caption, m_title) + 2 * GetSystemMetrics(SM_CXSIZE) + 16;
      if (caption) DeleteObject(caption);
      // The title may ask for at most three quarters of the work area's width, so a very long one
      // is cut short rather than stretching the box.
      input.minClientCx = toDluX(std::min(titlePx, workCx * 3 / 4));
    }
  }

  // The narrowest text that wraps no more than at the widest width allowed.
  const int maxTextPx = std::min<int>(toPx(DlgRect{0, 0, kMaxTextCx, 8}).right, workCx * 3 / 4);
  const int maxTextCyPx = workCy * 2 / 3;
  int textCxPx = maxTextPx;
  int textCyPx = MeasureTextHeight(maxTextPx);
  if (textCyPx < 0) {
    // The control did not report its size: measure the text as plain text.
    const HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, dialogFont);
    RECT bounds{0, 0, maxTextPx, 0};
    // DT_CALCRECT only computes the bounds and draws nothing; the 4 px added below leave some
    // slack around the result.
    DrawTextW(dc, WinText(m_text), static_cast<int>(m_text.size()), &bounds,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    textCxPx = bounds.right - bounds.left + 4;
    textCyPx = bounds.bottom - bounds.top + 4;
  } else if (textCyPx > maxTextCyPx) {
    // A text too tall for its share scrolls: the height is capped, and the scroll bar's width is
    // added so that it takes nothing from the lines.
    textCyPx = maxTextCyPx;
    textCxPx = maxTextPx + GetSystemMetrics(SM_CXVSCROLL);
  } else {
    int low = 1;
    int high = maxTextPx;
    // Binary search in which high is a width known to fit and widths below low are too narrow. If
    // one line needs 200 px and the maximum is 560, the probes are 280 (fits), 140 (wraps), 210
    // (fits) and so on until both ends meet at 200. It relies on the height not growing as the
    // width grows.
    while (low < high) {
      const int middle = low + (high - low) / 2;
      if (MeasureTextHeight(middle) <= textCyPx) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    textCxPx = high;
  }
  input.textCx = toDluX(textCxPx);
  input.textCy = toDluY(textCyPx);

  const MsgBoxLayout layout = ComputeMsgBoxLayout(input);
  const auto place = [&toPx](HWND control, const DlgRect& r) {
    if (control == nullptr) return;
    const RECT rect = toPx(r);
    SetWindowPos(control, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  };
  if (input.hasIcon) place(GetDlgItem(window, kMsgBoxIconId), layout.icon);
  place(m_textControl, layout.text);
  for (std::size_t i = 0; i < m_choices.buttons.size(); ++i) {
    place(GetDlgItem(window, m_choices.buttons[i].id), layout.buttons[i]);
  }
  if (m_withCheckBox) place(GetDlgItem(window, kMsgBoxCheckBoxId), layout.checkBox);

  // A text shorter than the icon is centred beside it.
  const RECT textRect = toPx(layout.text);
  // The spare height is taken in pixels from the placed rectangle, because rounding to dialog
  // units may have changed it. A control of 32 px with a text of 16 px leaves 16, so the text
  // starts 8 px down. This depends on the control's final size and therefore follows place.
  const int spare = (textRect.bottom - textRect.top) - textCyPx;
  if (layout.textTopPadding > 0 && spare > 1) {
    RECT format{0, spare / 2, textRect.right - textRect.left, textRect.bottom - textRect.top};
    SendMessageW(m_textControl, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&format));
  }

  // WM_ERASEBKGND splits the background at this height.
  m_bandTopPx = toPx(DlgRect{0, static_cast<std::int16_t>(layout.bandTop), 0, 0}).top;
  RECT frame = toPx(DlgRect{0, 0, static_cast<std::int16_t>(layout.clientCx), static_cast<std::int16_t>(layout.clientCy)});
  // Enlarges the client size by the caption and frame of the window's actual styles, since
  // CenterWindow sets the outer size.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  CenterWindow(frame.right - frame.left, frame.bottom - frame.top);
}

void MsgBox::CenterWindow(int windowCx, int windowCy) {
  const HWND window = Window();
  HMONITOR monitor = MonitorFromWindow(m_owner ? m_owner : window, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO monitorInfo{};
  monitorInfo.cbSize = sizeof(monitorInfo);
  RECT work{0, 0, 1024, 768};
  if (GetMonitorInfoW(monitor, &monitorInfo)) work = monitorInfo.rcWork;
  RECT around = work;
  // Centres over the owner only if it can be seen; a hidden or minimized owner leaves the work
  // area as the reference.
  if (m_owner && IsWindowVisible(m_owner) && !IsIconic(m_owner)) GetWindowRect(m_owner, &around);
  int x = around.left + ((around.right - around.left) - windowCx) / 2;
  int y = around.top + ((around.bottom - around.top) - windowCy) / 2;
  // The lower bound is applied last, so a window larger than the work area starts at its left and
  // top edges and keeps its caption in reach. A 400 px window wanting x = 900 in a work area from
  // 0 to 1024 moves to 624.
  x = std::max<int>(work.left, std::min<int>(x, work.right - windowCx));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - windowCy));
  SetWindowPos(window, nullptr, x, y, windowCx, windowCy, SWP_NOZORDER | SWP_NOACTIVATE);
}

ncstring MsgBox::ClipboardText() const {
  static constexpr std::u16string_view kRule = u"---------------------------\r\n";
  ncstring text(kRule);
  text += m_title;
  text += u"\r\n";
  text += kRule;
  // For rich text m_text holds the markup, so the readable text is fetched from the control; plain
  // text is taken from m_text directly.
  if (DecideRichEditFormat(m_text, RichEditFormat::kDecide) == RichEditFormat::kRich && m_textControl) {
    GETTEXTLENGTHEX lengthQuery{GTL_USECRLF | GTL_NUMCHARS | GTL_PRECISE, 1200};
    const auto length = static_cast<std::size_t>(
        SendMessageW(m_textControl, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&lengthQuery), 0));
    ncstring shown(length + 1, u'\0');
    GETTEXTEX query{};
    // The size is in bytes and includes the terminating null: 5 characters need 12 bytes. The
    // resize below drops that null again.
    query.cb = static_cast<DWORD>((length + 1) * sizeof(char16_t));
    query.flags = GT_USECRLF;
    query.codepage = 1200;
    const auto copied = static_cast<std::size_t>(SendMessageW(
        m_textControl, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&query), reinterpret_cast<LPARAM>(shown.data())));
    shown.resize(std::min(copied, length));
    text += shown;
  } else {
    text += WithCrLf(m_text);
  }
  text += u"\r\n";
  text += kRule;
  std::u16string label;
  for (const MsgBoxButton& button : m_choices.buttons) {
    text += MsgBoxLabelWithoutMnemonic(button.label, label);
    text += u"   ";
  }
  text += u"\r\n";
  text += kRule;
  return text;
}

void MsgBox::CopyToClipboard() {
  try {
    ClipboardWriteT(Window(), ClipboardText());
  } catch (const WException& failure) {
    ShowMsgBox(Window(), MB_ICONERROR, ncstring(u"Copying content to clipboard failed. ") + failure.Description(),
               m_title);
  }
}

bool MsgBox::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (IsButton(id)) {
        Finish(id);
      } else if (id == IDCANCEL && m_choices.escapeResult != 0) {
        Finish(m_choices.escapeResult);
      }
      // Other commands, such as a click on the check box, count as handled and leave the box open.
      result = TRUE;
      return true;
    }
    case WM_COPY:
      CopyToClipboard();
      result = TRUE;
      return true;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code == EN_REQUESTRESIZE) {
        const auto* request = reinterpret_cast<const REQRESIZE*>(lParam);
        // Picked up by MeasureTextHeight, whose request triggered this notification.
        m_requestedHeight = request->rc.bottom - request->rc.top;
        result = TRUE;
        return true;
      }
      return false;
    }
    case WM_ERASEBKGND: {
      // The text on the window colour, the buttons on a band of the face colour below it.
      const HDC dc = reinterpret_cast<HDC>(wParam);
      RECT client;
      GetClientRect(Window(), &client);
      RECT upper = client;
      upper.bottom = m_bandTopPx;
      RECT lower = client;
      lower.top = m_bandTopPx;
      FillRect(dc, &upper, GetSysColorBrush(COLOR_WINDOW));
      FillRect(dc, &lower, GetSysColorBrush(COLOR_3DFACE));
      // A dialog procedure passes a message's real result through DWLP_MSGRESULT; TRUE says the
      // background is already erased.
      SetWindowLongPtrW(Window(), DWLP_MSGRESULT, TRUE);
      result = TRUE;
      return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      // Only the icon lies in the upper area; buttons and check box get the band's colour so that
      // their backgrounds blend in.
      const bool inBand = GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != kMsgBoxIconId;
      const int colour = inBand ? COLOR_3DFACE : COLOR_WINDOW;
      SetBkColor(dc, GetSysColor(colour));
      // The colour messages are an exception among dialog messages: the brush is returned
      // directly, not through DWLP_MSGRESULT. System colour brushes must not be deleted.
      result = reinterpret_cast<INT_PTR>(GetSysColorBrush(colour));
      return true;
    }
    default:
      return false;
  }
}

int ShowMsgBox(HWND owner, std::uint32_t flags, std::u16string_view text, std::u16string_view title,
               bool* dontShowAgain) {
  int result;
  DWORD error;
  {
    // Asking for the "don't show again" answer is what adds the check box. The inner scope
    // destroys the box before the last error is restored.
    MsgBox box(flags, text, title, dontShowAgain != nullptr);
    result = box.Show(owner);
    error = GetLastError();
    // If the box could not be shown, the caller's value stays unchanged.
    if (dontShowAgain && result != -1) *dontShowAgain = box.CheckBoxChecked();
  }
  SetLastError(error);  // the failure of a box that could not be shown outlives the clean-up
  return result;
}

}  // namespace kesto
