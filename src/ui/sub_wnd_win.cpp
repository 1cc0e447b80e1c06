#include "ui/sub_wnd_win.h"

#include <commctrl.h>

namespace kesto {
namespace {

constexpr UINT_PTR kSubclassId = 0x4B53;  // one subclass of ours per window

}  // namespace

SubWnd::~SubWnd() { Detach(); }

bool SubWnd::Attach(HWND window) {
  Detach();
  if (!SetWindowSubclass(window, Procedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) return false;
  m_window = window;
  return true;
}

void SubWnd::Detach() {
  if (m_window) {
    RemoveWindowSubclass(m_window, Procedure, kSubclassId);
    m_window = nullptr;
  }
}

LRESULT SubWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) { return Default(message, wParam, lParam); }

LRESULT SubWnd::Default(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefSubclassProc(m_window, message, wParam, lParam);
}

LRESULT CALLBACK SubWnd::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<SubWnd*>(data);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, Procedure, kSubclassId);
    self->m_window = nullptr;
    return DefSubclassProc(window, message, wParam, lParam);
  }
  try {
    return self->OnMessage(message, wParam, lParam);
  } catch (...) {
    // Nothing may leave a window procedure; the message is handled as if not subclassed.
    return DefSubclassProc(window, message, wParam, lParam);
  }
}

LRESULT SubWnd_MsgBoxCopyForwarder::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == 'C' && GetKeyState(VK_CONTROL) < 0) {
    PostMessageW(m_messageBox, WM_COPY, 0, 0);
    return 0;
  }
  return Default(message, wParam, lParam);
}

}  // namespace kesto
