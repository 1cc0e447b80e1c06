#include "ui/sub_wnd_win.h"

#include <commctrl.h>

#include "support/dll_loader_win.h"

namespace kesto {
namespace {

constexpr UINT_PTR kSubclassId = 0x4B53;  // one subclass of ours per window

// The subclassing functions of the common controls, loaded at run time; without them no window is
// subclassed and the controls work as Windows made them.
BOOL SetSubclass(HWND window, SUBCLASSPROC procedure, DWORD_PTR data) {
  const auto set = ZARoz::TryLookUp<ZARoz::DelayLoadComctl32Dll>(&ZARoz::Comctl32Dll::SetWindowSubclass);
  return set != nullptr && set(window, procedure, kSubclassId, data);
}

void RemoveSubclass(HWND window, SUBCLASSPROC procedure) {
  const auto remove = ZARoz::TryLookUp<ZARoz::DelayLoadComctl32Dll>(&ZARoz::Comctl32Dll::RemoveWindowSubclass);
  if (remove != nullptr) remove(window, procedure, kSubclassId);
}

LRESULT DefaultSubclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto next = ZARoz::TryLookUp<ZARoz::DelayLoadComctl32Dll>(&ZARoz::Comctl32Dll::DefSubclassProc);
  return next != nullptr ? next(window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

SubWnd::~SubWnd() { Detach(); }

bool SubWnd::Attach(HWND window) {
  Detach();
  if (!SetSubclass(window, Procedure, reinterpret_cast<DWORD_PTR>(this))) return false;
  m_window = window;
  return true;
}

void SubWnd::Detach() {
  if (m_window) {
    RemoveSubclass(m_window, Procedure);
    m_window = nullptr;
  }
}

LRESULT SubWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) { return Default(message, wParam, lParam); }

LRESULT SubWnd::Default(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefaultSubclassProcedure(m_window, message, wParam, lParam);
}

LRESULT CALLBACK SubWnd::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<SubWnd*>(data);
  if (message == WM_NCDESTROY) {
    RemoveSubclass(window, Procedure);
    self->m_window = nullptr;
    return DefaultSubclassProcedure(window, message, wParam, lParam);
  }
  try {
    return self->OnMessage(message, wParam, lParam);
  } catch (...) {
    // Nothing may leave a window procedure; the message is handled as if not subclassed.
    return DefaultSubclassProcedure(window, message, wParam, lParam);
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
