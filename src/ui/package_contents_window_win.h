#pragma once

// The window of the package contents: a small modeless tool window beside the main dialog, at the
// mouse cursor, showing the package-contents document. It tells its owner when it is closed
// (kPackageContentsClosed).

#include <windows.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/dlg_box_win.h"
#include "ui/dlg_template.h"
#include "ui/sub_wnd_anchor_ctrl_win.h"
#include "ui/sub_wnd_rich_view_win.h"

namespace kesto {

// Sent to the owner when the window is destroyed.
inline constexpr UINT kPackageContentsClosed = WM_USER + 1;

// The template: no controls, the caption "Halvern Kesto " + version + " Package Contents".
DlgTmpl PackageContentsTemplate(std::u16string_view versionText);

class PackageContentsWindow : public DlgBox {
 public:
  explicit PackageContentsWindow(std::span<const std::uint8_t> document) : m_document(document) {}

  // Creates the window owned by the main dialog.
  bool Open(HWND owner, const DlgTmpl& tmpl);

 protected:
  bool OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

 private:
  std::span<const std::uint8_t> m_document;
  HWND m_owner = nullptr;
  SubWnd_RichView m_view;
  SubWnd_AnchorCtrl m_anchors;
};

}  // namespace kesto
