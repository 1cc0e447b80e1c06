#pragma once

#include <windows.h>

#include <string_view>

#include "support/nc_string.h"
#include "ui/sub_wnd_win.h"
#include "ui/web_link_win.h"

namespace kesto {

// A static control drawn and used as a link: underlined text in the system's link colour, the
// hand cursor, reachable with Tab and activated by a click, Space or Enter. A link with a target
// opens it (a web address: OpenWebLink, never with this process's administrator rights); a link
// without one reports the activation to its parent as WM_COMMAND with its id and notification
// code 0.
class SubWnd_HyperLink : public SubWnd {
 public:
  SubWnd_HyperLink() = default;
  ~SubWnd_HyperLink() override;

  bool Attach(HWND control, std::u16string_view target,
              const WebLinkCalls& webLinkCalls = WebLinkCalls::System());

 protected:
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Activate();
  void Paint();
  void MakeUnderlinedFont();

  ncstring m_target;
  const WebLinkCalls* m_webLinkCalls = &WebLinkCalls::System();
  HFONT m_font = nullptr;
  bool m_pressed = false;
};

}  // namespace kesto
