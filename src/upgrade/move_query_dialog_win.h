#pragma once

// The question about a file of the existing installation that its uninstaller could not move out
// of the way: the file, the error, the processes that hold it, and Retry / Abort / Ignore.

#include <windows.h>
#include <restartmanager.h>

#include <functional>

#include "support/datavect.h"
#include "support/nc_err.h"
#include "support/nc_string.h"
#include "ui/dlg_box_win.h"
#include "ui/dlg_template.h"
#include "ui/rich_edit_win.h"
#include "ui/sub_wnd_rich_view_win.h"
#include "upgrade/restart_manager_win.h"

namespace kesto {

// Control identifiers; the buttons' identifiers are their results.
namespace move_query_id {
inline constexpr int kIcon = 100;
inline constexpr int kMessage = 101;
inline constexpr int kProcessList = 102;
inline constexpr int kInstructions = 103;
inline constexpr int kRetry = IDRETRY;
inline constexpr int kAbort = IDCANCEL;
inline constexpr int kIgnore = IDIGNORE;
inline constexpr UINT kCopyCommand = 100;  // the process list's context menu
}  // namespace move_query_id

class MoveQueryDialog : public DlgBox {
 public:
  // Shows the popup menu for the dialog at the screen point and returns the command chosen, 0 for
  // none (TrackPopupMenu with TPM_RETURNCMD; tests choose without a menu loop).
  using PopupMenuFunction = std::function<UINT(HWND dialog, HMENU menu, POINT at)>;

  // Reads the query block (the uninstaller's Windows error at offset 4, the file's path at offset 8)
  // and asks the Restart Manager which processes use the file.
  explicit MoveQueryDialog(const void* queryBlock, const RestartManagerCalls& calls = RestartManagerCalls::System(),
                           PopupMenuFunction popupMenu = {});

  // Shows the dialog modally without owner, centred on the desktop's work area. Returns IDRETRY,
  // IDCANCEL (Abort, Escape, the close box) or IDIGNORE; -1 when it could not be shown (the last
  // error is that of the failure).
  int Show();
  // The same with the rich edit library given (tests give one whose load fails).
  int Show(RichEditLibrary& richEdit);

  bool ProcessQuerySucceeded() const noexcept { return m_querySucceeded; }
  const NcErr& ProcessQueryError() const noexcept { return m_queryError; }
  const datavect<RM_PROCESS_INFO>& Processes() const noexcept { return m_processes; }

  // The message above the list and what "Copy" puts on the clipboard.
  ncstring MessageText() const;
  ncstring ProcessListText() const;

 protected:
  bool OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

 private:
  DlgTmpl BuildTemplate() const;
  void MakeRoomForIcon();
  int FitTextHeight(int id, std::u16string_view text);
  void FillProcessList();
  void CenterOnWorkArea();
  void CopyProcessList();

  std::uint32_t m_moveError = 0;
  ncstring m_path;
  ncstring m_title;
  RECT m_requested{};  // the rich edit's last resize request
  bool m_resizeRequested = false;
  bool m_querySucceeded = false;
  NcErr m_queryError;
  datavect<RM_PROCESS_INFO> m_processes;
  PopupMenuFunction m_popupMenu;
  DlgTmpl m_template;
  SubWnd_RichView_Selectable m_messageView;
  SubWnd_RichView_Selectable m_instructionsView;
};

// Shows the question for the query block (the uninstaller's Windows error at offset 4, the file's
// path at offset 8) and returns IDRETRY, IDCANCEL (abort: also Escape and the close box) or
// IDIGNORE. A question that cannot be shown answers IDCANCEL: asking again would fail again, and
// an abort leaves the existing installation as it was.
int RunMoveQueryDialog(const void* queryBlock);

}  // namespace kesto
