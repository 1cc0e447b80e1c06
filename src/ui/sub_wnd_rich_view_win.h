#pragma once

#include <windows.h>

#include "ui/sub_wnd_win.h"

namespace kesto {

// A rich edit control shown as a read-only document: a background of its own, no caret. The plain
// view also keeps the user from selecting text (it still scrolls); the selectable one lets the user
// select and copy.
class SubWnd_RichView : public SubWnd {
 public:
  bool Show(HWND control, COLORREF background);

 protected:
  virtual bool Selectable() const { return false; }
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class SubWnd_RichView_Selectable : public SubWnd_RichView {
 protected:
  bool Selectable() const override { return true; }
};

}  // namespace kesto
