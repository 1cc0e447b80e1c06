#pragma once

// A dialog from an in-memory template or a dialog resource, modal or modeless. The dialog window
// holds its object as the window property "HALVERN_DLGBOX_PARAM"; every dialog registers with the
// MessageBoxQueue while it is open. Exceptions of the handlers end a modal dialog and are raised
// again by ShowModal; they close a modeless one.

#include <windows.h>

#include <exception>

#include "ui/dlg_template.h"

namespace kesto {

class DlgBox {
 public:
  DlgBox() = default;
  virtual ~DlgBox() = default;
  DlgBox(const DlgBox&) = delete;
  DlgBox& operator=(const DlgBox&) = delete;

  // Shows the dialog modally on the calling thread (the thread's other windows are disabled
  // meanwhile). Returns the dialog result, or -1 when the dialog could not be shown (the last
  // error is that of the failure).
  INT_PTR ShowModal(HWND owner, const DlgTmpl& tmpl);
  // The same with the dialog resource of the module.
  INT_PTR ShowModal(HWND owner, HMODULE module, WORD resourceId);

  // Creates the dialog without a modal loop of its own; the owner's loop serves it. False when it
  // could not be created (the last error is that of the failure). Its template need only live
  // during the call.
  bool CreateModeless(HWND owner, const DlgTmpl& tmpl);

  HWND Window() const noexcept { return m_window; }

 protected:
  // WM_INITDIALOG: true lets the system put the focus on the first control.
  virtual bool OnInitDialog() = 0;
  // Any message; true when handled, with the dialog procedure's result.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);
  void End(INT_PTR result);

 private:
  template <class CreateFunction>
  INT_PTR RunModal(HWND owner, CreateFunction create);
  static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND m_window = nullptr;
  bool m_modeless = false;
  std::exception_ptr m_failure;
};

}  // namespace kesto
