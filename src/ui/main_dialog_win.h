#pragma once

// The installer's main dialog (resource IDD_KESTO_MAIN): the license agreement, its acceptance,
// the installation folder with a folder browser, the package contents and the product's web page,
// and the main button ("Install" or "Replace") with "Cancel". It is resizable. Confirming checks
// the directory (the check may ask the user, with the dialog as owner) and ends the dialog with 1;
// Cancel, Escape and the close box end it with 2.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "support/nc_string.h"
#include "ui/dlg_box_win.h"
#include "ui/dlg_template.h"
#include "ui/package_contents_window_win.h"
#include "ui/sub_wnd_anchor_ctrl_win.h"
#include "ui/sub_wnd_hyper_link_win.h"
#include "ui/web_link_win.h"
#include "ui/sub_wnd_rich_view_win.h"

namespace kesto {

// Where the dialog reads its start values and writes the user's choices, in this order: the
// license acceptance, the directory, the main button's caption, the slot of the owner window of
// the directory check's questions (set only while the check runs), the directory option word
// (the findings the user accepted in the check are added to it).
struct MainDialogParams {
  bool* acceptEula = nullptr;
  ncstring* installDir = nullptr;
  const ncstring* buttonCaption = nullptr;
  void** mainWindow = nullptr;
  std::uint32_t* directoryOptions = nullptr;
};

// What the dialog shows of the product.
struct MainDialogContent {
  ncstring versionText;                             // "9.67-69"
  ncstring webPage;                                 // the product's download page
  std::span<const std::uint8_t> license;            // rich text
  std::span<const std::uint8_t> packageContents;    // rich text
  const WebLinkCalls* webLinkCalls = &WebLinkCalls::System();  // how the web page is opened
};

// The check of the directory the user confirmed, with the option word: the finding bits the user
// accepted, or nothing when the user declined in one of its questions (the dialog stays open).
// Other failures are exceptions; they end the dialog and leave Show.
using MainDialogDirectoryCheck =
    std::function<std::optional<std::uint32_t>(std::u16string_view directory, std::uint32_t options)>;

class MainDialog : public DlgBox {
 public:
  static constexpr INT_PTR kConfirmed = 1;
  static constexpr INT_PTR kCancelled = 2;

  MainDialog(const MainDialogParams& params, MainDialogContent content, MainDialogDirectoryCheck check);
  ~MainDialog() override;

  // Shows the dialog of the module modally, without owner; the rich edit library must be loaded.
  INT_PTR Show(HMODULE module);

  // The open package-contents window, or null.
  HWND PackageContentsWindowHandle() const noexcept { return m_contentsWindow; }

 protected:
  bool OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

 private:
  void SetHeightAndCentre();
  void InstallAnchors();
  void PlaceButtonPair(int clientWidth);
  void UpdateMainButton();
  void Confirm();
  void BrowseForFolder();
  void ShowPackageContents();

  MainDialogParams m_params;
  MainDialogContent m_content;
  MainDialogDirectoryCheck m_check;
  HFONT m_boldFont = nullptr;
  SubWnd_HyperLink m_contentsLink;
  SubWnd_HyperLink m_webLink;
  SubWnd_HyperLink m_folderLink;
  SubWnd_RichView_Selectable m_licenseView;
  SubWnd_AnchorCtrl m_anchors;
  DlgTmpl m_contentsTemplate;
  std::unique_ptr<PackageContentsWindow> m_contents;
  HWND m_contentsWindow = nullptr;
};

}  // namespace kesto
