#pragma once

// A modal dialog from an in-memory template. The dialog window holds the dialog's parameter as
// the window property "HALVERN_DLGBOX_PARAM"; every dialog registers with the MessageBoxQueue
// while it is open. Exceptions of the handlers end the dialog and are raised again by ShowModal.

#include <windows.h>

#include <exception>

#include "ui/dlg_template.h"

namespace kesto {

class DlgBox {
 public:
  // What the creator hands to the dialog procedure.
  struct Param {
    DlgBox* box = nullptr;
    std::exception_ptr failure;
  };

  DlgBox() = default;
  virtual ~DlgBox() = default;
  DlgBox(const DlgBox&) = delete;
  DlgBox& operator=(const DlgBox&) = delete;

  // Shows the dialog modally on the calling thread (the thread's other windows are disabled
  // meanwhile). Returns the dialog result, or -1 when the dialog could not be shown (the last
  // error is that of the failure).
  INT_PTR ShowModal(HWND owner, const DlgTmpl& tmpl);

  HWND Window() const noexcept { return m_window; }

 protected:
  // WM_INITDIALOG: true lets the system put the focus on the first control.
  virtual bool OnInitDialog() = 0;
  // Any message; true when handled, with the dialog procedure's result.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);
  void End(INT_PTR result);

 private:
  static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND m_window = nullptr;
};

}  // namespace kesto
