#include "ui/sub_wnd_rich_view_win.h"

#include <richedit.h>

namespace kesto {

bool SubWnd_RichView::Show(HWND control, COLORREF background) {
  if (!Attach(control)) return false;
  SendMessageW(control, EM_SETREADONLY, TRUE, 0);
  SendMessageW(control, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(background));
  return true;
}

LRESULT SubWnd_RichView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE:
      // Reaching it with the keyboard must not select the whole document, as edit boxes are.
      return Default(message, wParam, lParam) & ~static_cast<LRESULT>(DLGC_HASSETSEL);
    case WM_SETFOCUS: {
      const LRESULT result = Default(message, wParam, lParam);
      HideCaret(Window());
      return result;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      if (!Selectable()) {
        if (message == WM_LBUTTONDOWN) SetFocus(Window());
        return 0;
      }
      break;
    default:
      break;
  }
  const LRESULT result = Default(message, wParam, lParam);
  // The control shows its caret again after clicks and keys; a document has none.
  if (message == WM_LBUTTONUP || message == WM_KEYUP) HideCaret(Window());
  return result;
}

}  // namespace kesto
