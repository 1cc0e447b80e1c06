/*
 * Turns a static control into a link by handling its painting, mouse, keyboard and font messages
 * in OnMessage. Attach stores the target, subclasses the control and derives an underlined copy of
 * its font, which Paint then uses. Mouse and keyboard both end in Activate, which either opens the
 * target or notifies the parent. The font belongs to this object and is rebuilt when the control
 * gets another one.
 */
#include "ui/sub_wnd_hyper_link_win.h"

#include <shellapi.h>

#include <algorithm>

#include "support/win_text_win.h"

namespace kesto {
namespace {

// The weights add up to 1000, so the result stays within 0 (black) and 255 (white). The fallback
// blue RGB(0, 102, 204) gives (59874 + 23256) / 1000 = 83.
int Luminance(COLORREF colour) {
  return (GetRValue(colour) * 299 + GetGValue(colour) * 587 + GetBValue(colour) * 114) / 1000;
}

// The system's link colour, unless a colour scheme makes it unreadable on the background (some
// schemes give it the shade of a disabled text): then the usual link blue.
COLORREF LinkColour(COLORREF background) {
  const COLORREF system = GetSysColor(COLOR_HOTLIGHT);
  // On white (255), a system colour of luminance 83 differs by -172 and is kept; one of 170
  // differs by only -85 and is replaced.
  const int contrast = Luminance(system) - Luminance(background);
  return (contrast > 90 || contrast < -90) ? system : RGB(0, 102, 204);
}

}  // namespace

SubWnd_HyperLink::~SubWnd_HyperLink() {
  // Detaching comes first, while the members still exist: a message arriving later would paint
  // with a deleted font. The base destructor would detach too late for that.
  Detach();
  if (m_font != nullptr) DeleteObject(m_font);
}

bool SubWnd_HyperLink::Attach(HWND control, std::u16string_view target, const WebLinkCalls& webLinkCalls) {
  // Set before subclassing, because messages can reach this object as soon as it is attached. Only
  // the address of webLinkCalls is kept, so that object must outlive the link.
  m_target = ncstring(target);
  m_webLinkCalls = &webLinkCalls;
  if (!SubWnd::Attach(control)) return false;
  MakeUnderlinedFont();
  InvalidateRect(control, nullptr, TRUE);
  return true;
}

void SubWnd_HyperLink::MakeUnderlinedFont() {
  // A null answer means that the control uses the system font; the stock GUI font is the model
  // then.
  const HFONT current = reinterpret_cast<HFONT>(SendMessageW(Window(), WM_GETFONT, 0, 0));
  LOGFONTW logFont{};
  if (GetObjectW(current ? current : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), sizeof(logFont),
                 &logFont) == 0) {
    return;
  }
  logFont.lfUnderline = TRUE;
  const HFONT underlined = CreateFontIndirectW(&logFont);
  if (underlined == nullptr) return;
  // The former font goes only once its successor exists, so a failure above leaves the link with a
  // usable font.
  if (m_font != nullptr) DeleteObject(m_font);
  m_font = underlined;
}

void SubWnd_HyperLink::Activate() {
  const HWND control = Window();
  const HWND parent = GetParent(control);
  if (m_target.empty()) {
    // Code 0 equals BN_CLICKED, so the parent can treat the link like a button.
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), 0), reinterpret_cast<LPARAM>(control));
    return;
  }
  // The target is the program's own constant address, never text from outside.
  OpenWebLink(parent, m_target.view(), *m_webLinkCalls);
}

void SubWnd_HyperLink::Paint() {
  const HWND control = Window();
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(control, &paint);
  if (dc == nullptr) return;
  RECT client;
  GetClientRect(control, &client);
  // The background the parent gives its static controls.
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(GetParent(control), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  FillRect(dc, &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));

  wchar_t text[256] = {};
  const int length = GetWindowTextW(control, text, static_cast<int>(std::size(text)));
  const HGDIOBJ previousFont = SelectObject(dc, m_font ? m_font : GetStockObject(DEFAULT_GUI_FONT));
  const COLORREF background = GetBkColor(dc);  // as the parent's colouring set it
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, IsWindowEnabled(control) ? LinkColour(background) : GetSysColor(COLOR_GRAYTEXT));
  // In a client area 200 wide, right-aligned text 80 wide starts at 200 - 80 - 1 = 119. Text wider
  // than the area starts at the left edge and is clipped on the right.
  const bool right = (GetWindowLongW(control, GWL_EXSTYLE) & WS_EX_RIGHT) != 0;
  SIZE extent{};
  GetTextExtentPoint32W(dc, text, length, &extent);
  // One pixel inside the edge: the last glyph may reach past its advance width.
  const int x = right ? std::max<int>(client.left, client.right - extent.cx - 1) : client.left;
  const int y = client.top + (client.bottom - client.top - extent.cy) / 2;
  ExtTextOutW(dc, x, y, ETO_CLIPPED, &client, text, static_cast<UINT>(length), nullptr);
  if (GetFocus() == control) {
    RECT focus{x, y, std::min<int>(client.right, x + extent.cx + 1), y + extent.cy};
    DrawFocusRect(dc, &focus);
  }
  // The font must not stay selected in the device context, since a later WM_SETFONT may delete it.
  SelectObject(dc, previousFont);
  EndPaint(control, &paint);
}

LRESULT SubWnd_HyperLink::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_NCHITTEST:
      return HTCLIENT;  // a static without SS_NOTIFY would let the clicks through to its parent
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return TRUE;
    case WM_LBUTTONDOWN:
      m_pressed = true;
      SetFocus(Window());
      // With the capture, the button's release arrives here even when the pointer has left the
      // link.
      SetCapture(Window());
      return 0;
    case WM_LBUTTONUP: {
      const bool pressed = m_pressed;
      // Cleared before Activate, which may show a message box or run the parent's code.
      m_pressed = false;
      if (GetCapture() == Window()) ReleaseCapture();
      RECT client;
      GetClientRect(Window(), &client);
      // Captured coordinates can be negative: the word 0xFFFB must read as -5, not as 65531. A
      // release outside the link cancels the click.
      const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      if (pressed && PtInRect(&client, at)) Activate();
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      return 0;
    case WM_GETDLGCODE: {
      const auto* msg = reinterpret_cast<const MSG*>(lParam);
      // Claims Enter from the dialog manager, which would otherwise press the default button. Tab
      // is not claimed and still moves the focus.
      if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) return DLGC_WANTMESSAGE;
      return DLGC_WANTCHARS;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) {
        Activate();
        return 0;
      }
      break;
    case WM_CHAR:
      if (wParam == L' ') {
        Activate();
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(Window(), nullptr, TRUE);
      break;
    case WM_SETFONT: {
      // The control must take the new font first, because MakeUnderlinedFont asks it for its
      // current one.
      const LRESULT result = Default(message, wParam, lParam);
      MakeUnderlinedFont();
      return result;
    }
    default:
      break;
  }
  return Default(message, wParam, lParam);
}

}  // namespace kesto
