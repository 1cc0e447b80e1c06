/*
 * Shows a document in one read-only rich edit view that fills a small modeless dialog. Open keeps
 * the owner and creates the window from the template; OnInitDialog then moves it to the cursor,
 * creates the view and streams the document into it. Closing destroys the window, and its
 * WM_DESTROY sends the owner kPackageContentsClosed. The document is held as a span, so its bytes
 * must stay valid until the window is initialised.
 */
#include "ui/package_contents_window_win.h"

#include <richedit.h>

#include <algorithm>

#include "support/nc_string.h"
#include "ui/rich_edit_win.h"

namespace kesto {
namespace {

constexpr int kViewId = 100;

// At the mouse cursor, kept on the work area of the cursor's monitor.
void PlaceAtCursor(HWND window) {
  POINT cursor{};
  RECT frame;
  if (!GetCursorPos(&cursor) || !GetWindowRect(window, &frame)) return;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  int x = cursor.x;
  int y = cursor.y;
  // The minimum comes first and the maximum last, so a window wider than the work area keeps its
  // left edge visible. With a work area of 0 to 1920, a cursor at 1800 and a width of 300, x is
  // 1620; with a width of 2000, -80 becomes 0.
  if (GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    x = std::max<int>(work.left, std::min<int>(x, work.right - width));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));
  }
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

DlgTmpl PackageContentsTemplate(std::u16string_view versionText) {
  DlgTmpl tmpl;
  tmpl.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFOREGROUND | DS_SETFONT;
  tmpl.exStyle = WS_EX_TOOLWINDOW;
  tmpl.rect = DlgRect{0, 0, 190, 190};
  tmpl.title = ncstring(u"Halvern Kesto ") + versionText + u" Package Contents";
  tmpl.fontFace = u"MS Shell Dlg";
  tmpl.fontPointSize = 8;
  return tmpl;
}

bool PackageContentsWindow::Open(HWND owner, const DlgTmpl& tmpl) {
  // Set before creation, because OnMessage reads it and messages arrive while the window is being
  // created.
  m_owner = owner;
  return CreateModeless(owner, tmpl);
}

bool PackageContentsWindow::OnInitDialog() {
  const HWND window = Window();
  PlaceAtCursor(window);
  RECT client;
  GetClientRect(window, &client);
  const HWND view = CreateWindowExW(0, L"RICHEDIT50W", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_READONLY | ES_MULTILINE,
                                    0, 0, client.right, client.bottom, window,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kViewId)), GetModuleHandleW(nullptr),
                                    nullptr);
  // The class RICHEDIT50W exists only once Msftedit.dll is loaded, which has to happen before
  // Open. Without the view the window still opens, but empty.
  if (view != nullptr) {
    SendMessageW(view, WM_SETFONT, SendMessageW(window, WM_GETFONT, 0, 0), FALSE);
    m_view.Show(view, GetSysColor(COLOR_INFOBK));
    StreamRichTextIntoRichEdit(view, m_document);
    m_anchors.Attach(window);
    m_anchors.Anchor(kViewId, AnchorMargins{0, 0, 0, 0});
  }
  return true;
}

bool PackageContentsWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  switch (message) {
    case WM_GETMINMAXINFO:
      SetMinimumTrackSize(Window(), *reinterpret_cast<MINMAXINFO*>(lParam), 150, 100);
      result = TRUE;
      return true;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of wParam itself, so they are masked off: 0xF063 still
      // counts as SC_CLOSE (0xF060).
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        DestroyWindow(Window());
        result = TRUE;
        return true;
      }
      return false;
    case WM_DESTROY:
      if (m_owner != nullptr) SendMessageW(m_owner, kPackageContentsClosed, 0, 0);
      return false;
    default:
      return false;
  }
}

}  // namespace kesto
