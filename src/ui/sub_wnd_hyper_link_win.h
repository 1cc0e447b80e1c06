#pragma once

#include <windows.h>

#include <string_view>

#include "support/nc_string.h"
#include "ui/sub_wnd_win.h"

namespace kesto {

// A static control drawn and used as a link: underlined text in the system's link colour, the
// hand cursor, reachable with Tab and activated by a click, Space or Enter. A link with a target
// opens it (a web address, with the shell's default program); a link without one reports the
// activation to its parent as WM_COMMAND with its id and notification code 0.
class SubWnd_HyperLink : public SubWnd {
 public:
  SubWnd_HyperLink() = default;
  ~SubWnd_HyperLink() override;

  bool Attach(HWND control, std::u16string_view target);

 protected:
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Activate();
  void Paint();
  void MakeUnderlinedFont();

  ncstring m_target;
  HFONT m_font = nullptr;
  bool m_pressed = false;
};

}  // namespace kesto
