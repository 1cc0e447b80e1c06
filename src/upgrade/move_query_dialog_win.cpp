/*
 * Builds and runs the modal question about a file that could not be moved, and turns the user's
 * choice into a button identifier. The constructor reads the query block, asks the Restart Manager
 * for the processes and builds the template from the outcome, so the list control exists only when
 * there are processes to show. Show loads the window classes and runs the dialog; OnInitDialog
 * then measures the real texts and rows and shifts, grows and centres everything in pixels.
 * Measuring depends on OnMessage, which stores the rich edit's size request in members that
 * FitTextHeight reads back. OnMessage also ends the dialog and serves the list's Copy menu.
 */
#include "upgrade/move_query_dialog_win.h"

#include <commctrl.h>
#include <richedit.h>
#include <windowsx.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "installer/installer_state.h"
#include "support/dll_loader_win.h"
#include "support/exceptions.h"
#include "support/number_text.h"
#include "support/scoped_handle_win.h"
#include "support/win_text_win.h"
#include "ui/clipboard_win.h"
#include "ui/sub_wnd_anchor_ctrl_win.h"
#include "upgrade/move_query_text.h"

namespace kesto {
namespace {

using namespace move_query_id;

// The template's width in dialog units; the icon's room is added at initialisation.
constexpr int kWidth = 320;
// Shared by the layout loops and by OnMessage, where an identifier in this array ends the dialog.
// The loops that move the instructions along with the buttons spell the three out and have to be
// kept in step.
constexpr int kButtonIds[] = {kRetry, kAbort, kIgnore};
constexpr std::uint16_t kWarningIcon = 32515;  // IDI_WARNING
// Has to equal the limit of 8 in MoveQueryListHeightDelta, which takes the row measured in
// FillProcessList to be the last one shown under that same limit.
constexpr std::size_t kMostRowsShown = 8;

std::u16string_view ApplicationName(const RM_PROCESS_INFO& process) {
  // The length is bounded by the array's size, so a name without terminator is not read past its
  // end. The view points into the process entry and must not outlive it.
  return FromWinText(process.strAppName, wcsnlen(process.strAppName, CCH_RM_MAX_APP_NAME + 1));
}

// The control's rectangle in the dialog's client area.
RECT ControlRect(HWND dialog, HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // Maps two points, both corners of the rectangle, from screen to client coordinates, which is
  // what SetWindowPos expects for a child's position.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Shifts a control by pixels relative to where it is now, so successive layout steps add up. A
// control that does not exist is skipped, which lets callers name the process list even when the
// template has none.
void MoveControl(HWND dialog, int id, int dx, int dy) {
  const HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return;
  const RECT rect = ControlRect(dialog, control);
  SetWindowPos(control, nullptr, rect.left + dx, rect.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ResizeControl(HWND dialog, int id, int dcx, int dcy) {
  const HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return;
  const RECT rect = ControlRect(dialog, control);
  SetWindowPos(control, nullptr, 0, 0, rect.right - rect.left + dcx, rect.bottom - rect.top + dcy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The deltas go onto the outer size; caption and borders stay the same, so the client area grows
// by the same amount. The top left corner stays put until CenterOnWorkArea.
void GrowWindow(HWND window, int dcx, int dcy) {
  RECT frame{};
  GetWindowRect(window, &frame);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + dcx, frame.bottom - frame.top + dcy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

UINT TrackMenu(HWND dialog, HMENU menu, POINT at) {
  // With TPM_RETURNCMD the chosen identifier comes back as the return value instead of as a
  // WM_COMMAND to the dialog; 0 means the menu was dismissed.
  return static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, dialog, nullptr));
}

DlgItemTmpl& Placed(DlgItemTmpl& item, int id, std::uint32_t style, std::uint32_t exStyle, int x, int y, int cx,
                    int cy) {
  item.id = static_cast<std::uint16_t>(id);
  item.style = style;
  item.exStyle = exStyle;
  item.rect = DlgRect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(cx),
                      static_cast<std::int16_t>(cy)};
  return item;
}

}  // namespace

MoveQueryDialog::MoveQueryDialog(const void* queryBlock, const RestartManagerCalls& calls,
                                 PopupMenuFunction popupMenu)
    : m_moveError(MoveQueryBlockError(queryBlock)),
      m_path(MoveQueryBlockPath(queryBlock)),
      m_title(InstallerState::Get().m_productTitle + u" Installer"),
      m_popupMenu(popupMenu ? std::move(popupMenu) : PopupMenuFunction(TrackMenu)) {
  // Needs m_path, which is set in the initialiser list. The template comes last because it depends
  // on m_title and on whether m_processes is empty.
  m_querySucceeded = TryGetRestartManagerProcessInfoForFile(m_path, m_processes, m_queryError, calls);
  if (!m_querySucceeded) m_processes = datavect<RM_PROCESS_INFO>();  // its memory cleared
  m_template = BuildTemplate();
}

// Lays the dialog out in dialog units, before any text is measured. With a list the instructions
// start at 68, the buttons at 110 and the height is 131; without one the values are 23, 65 and 86.
// The 21 units below buttonsY are the button's 14 and a margin of 7.
DlgTmpl MoveQueryDialog::BuildTemplate() const {
  const bool withList = !m_processes.empty();
  const int instructionsY = withList ? 20 + 40 + 8 : 7 + 8 + 8;
  const int buttonsY = instructionsY + 42;
  constexpr std::uint32_t kRichStyle = WS_CHILD | WS_VISIBLE | ES_READONLY | ES_MULTILINE;
  constexpr std::uint32_t kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

  DlgTmpl tmpl;
  tmpl.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DlgTmpl::kSetFontStyle;
  tmpl.rect = DlgRect{0, 0, kWidth, static_cast<std::int16_t>(buttonsY + 21)};
  tmpl.title = m_title;
  tmpl.fontPointSize = 8;
  tmpl.fontFace = u"MS Shell Dlg 2";
  // Width and height are 0 because an SS_ICON control takes its size from the icon;
  // MakeRoomForIcon measures the result.
  Placed(tmpl.Add(DlgStcTmpl(DlgOrdinal{kWarningIcon})), kIcon, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 7, 7, 0, 0);
  Placed(tmpl.Add(DlgRchEdt5Tmpl()), kMessage, kRichStyle, WS_EX_TRANSPARENT, 7, 7, kWidth - 14, 8);
  if (withList) {
    Placed(tmpl.Add(DlgItemTmpl(std::u16string_view(u"SysListView32"), u"")), kProcessList,
           WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_NOSORTHEADER | LVS_SINGLESEL | LVS_REPORT,
           WS_EX_TRANSPARENT, 7, 20, kWidth - 14, 40);
  }
  Placed(tmpl.Add(DlgRchEdt5Tmpl()), kInstructions, kRichStyle, WS_EX_TRANSPARENT, 7, instructionsY, kWidth - 14, 24);
  // Three buttons of 50 with two gaps of 5 take 160 units, so they start at 80, 135 and 190.
  const int buttonsX = (kWidth - 160) / 2;
  Placed(tmpl.Add(DlgBtnTmpl(u"Retry")), kRetry, kButtonStyle, 0, buttonsX, buttonsY, 50, 14);
  Placed(tmpl.Add(DlgBtnTmpl(u"Abort")), kAbort, kButtonStyle, 0, buttonsX + 55, buttonsY, 50, 14);
  Placed(tmpl.Add(DlgBtnTmpl(u"Ignore")), kIgnore, kButtonStyle, 0, buttonsX + 110, buttonsY, 50, 14);
  return tmpl;
}

ncstring MoveQueryDialog::MessageText() const {
  MoveQueryProcessReport report;
  report.querySucceeded = m_querySucceeded;
  report.processCount = m_processes.size();
  report.queryError = m_queryError;
  return MoveQueryMessageText(m_path, m_moveError, report);
}

ncstring MoveQueryDialog::ProcessListText() const {
  std::vector<MoveQueryProcess> processes;
  processes.reserve(m_processes.size());
  for (const RM_PROCESS_INFO& process : m_processes) {
    processes.push_back(MoveQueryProcess{process.Process.dwProcessId, ApplicationName(process)});
  }
  return MoveQueryProcessListText(processes);
}

int MoveQueryDialog::Show() { return Show(RichEdit50Library()); }

int MoveQueryDialog::Show(RichEditLibrary& richEdit) {
  // The rich edit's window class must be registered before the dialog is created, since the
  // template holds two such controls.
  if (!richEdit.Load()) return -1;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES};
  // Without the list's class the dialog fails to show (-1).
  const auto initialise = ZARoz::TryLookUp<ZARoz::DelayLoadComctl32Dll>(&ZARoz::Comctl32Dll::InitCommonControlsEx);
  if (initialise != nullptr) initialise(&controls);
  return static_cast<int>(ShowModal(nullptr, m_template));
}

// Each step works on the positions the previous one left, and centring comes after the last change
// of size. False is returned because the focus is set here: as the answer to WM_INITDIALOG it
// keeps the dialog manager from moving it.
bool MoveQueryDialog::OnInitDialog() {
  const HWND window = Window();
  MakeRoomForIcon();

  // The message as tall as its text; what lies below it moves down.
  const int messageDelta = FitTextHeight(kMessage, MessageText());
  // The delta may be negative when the text needs less than the template's height; everything
  // below then moves up and the window shrinks.
  for (const int id : {kRetry, kAbort, kIgnore, kInstructions, kProcessList}) MoveControl(window, id, 0, messageDelta);
  GrowWindow(window, 0, messageDelta);
  ResizeControl(window, kMessage, 0, messageDelta);

  FillProcessList();

  // The instructions' three lines fit the template's height with the dialog font; where the
  // system's fonts make them longer, the buttons move down so that no line is cut off.
  const int instructionsDelta = std::max(0, FitTextHeight(kInstructions, kMoveQueryInstructions));
  for (const int id : kButtonIds) MoveControl(window, id, 0, instructionsDelta);
  GrowWindow(window, 0, instructionsDelta);
  ResizeControl(window, kInstructions, 0, instructionsDelta);

  CenterOnWorkArea();
  // No other window of the installer is open while the uninstaller works: the question comes to the
  // front, as the system's own message boxes without owner do.
  SetForegroundWindow(window);
  // Retry is also the default button: Enter answers Retry (the dialog has no OK button, the
  // dialog manager's default identifier).
  SendMessageW(window, DM_SETDEFID, kRetry, 0);
  // Unlike SetFocus, this message also keeps the default button's border in line with the focus.
  SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window, kRetry)), TRUE);
  return false;
}

// The icon's width and 10 dialog units more on the left: the texts and the list move right by
// that much, the buttons by half of it, and the dialog grows by it.
void MoveQueryDialog::MakeRoomForIcon() {
  const HWND window = Window();
  RECT icon{};
  GetWindowRect(GetDlgItem(window, kIcon), &icon);
  // For an icon 32 pixels wide and 10 units that make 20 pixels the offset is 52. The buttons move
  // by 26, which keeps their row centred in the widened dialog.
  const int offset = (icon.right - icon.left) + DialogUnitsToPixelsX(window, 10);
  GrowWindow(window, offset, 0);
  for (const int id : {kMessage, kProcessList, kInstructions}) MoveControl(window, id, offset, 0);
  for (const int id : kButtonIds) MoveControl(window, id, offset / 2, 0);
}

// Shows the text in the rich edit control (on the face colour, selectable, read-only) and returns
// how much taller the control must be for the whole text (0 when the control does not say).
int MoveQueryDialog::FitTextHeight(int id, std::u16string_view text) {
  const HWND window = Window();
  const HWND control = GetDlgItem(window, id);
  SubWnd_RichView_Selectable& view = id == kMessage ? m_messageView : m_instructionsView;
  view.Show(control, GetSysColor(COLOR_BTNFACE));
  StreamTextIntoRichEdit(control, RichEditFormat::kDecide, text);

  // Cleared first, so that an answer for the other control cannot be taken for this one.
  m_requested = RECT{};
  m_resizeRequested = false;
  const LRESULT mask = SendMessageW(control, EM_GETEVENTMASK, 0, 0);
  SendMessageW(control, EM_SETEVENTMASK, 0, mask | ENM_REQUESTRESIZE);
  // The control answers with EN_REQUESTRESIZE while this call runs: OnMessage fills m_requested
  // before SendMessageW returns. The notification is sent only while its bit is in the event mask,
  // which is why the mask is extended before and restored after.
  SendMessageW(control, EM_REQUESTRESIZE, 0, 0);
  SendMessageW(control, EM_SETEVENTMASK, 0, mask);
  if (!m_resizeRequested) return 0;
  const RECT current = ControlRect(window, control);
  // A text that needs 60 pixels in a control 13 high gives 47; a text that needs less gives a
  // negative number.
  return (m_requested.bottom - m_requested.top) - (current.bottom - current.top);
}

void MoveQueryDialog::FillProcessList() {
  const HWND window = Window();
  const HWND list = GetDlgItem(window, kProcessList);
  if (list == nullptr || m_processes.empty()) return;
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);

  RECT client{};
  GetClientRect(list, &client);
  const int firstColumnCx = DialogUnitsToPixelsX(window, 50);
  wchar_t pidHeading[] = L"PID";
  wchar_t nameHeading[] = L"Application name";
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = firstColumnCx;
  column.pszText = pidHeading;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  column.cx = MoveQuerySecondColumnWidth(client.right - client.left, firstColumnCx, GetSystemMetrics(SM_CXVSCROLL));
  column.pszText = nameHeading;
  SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));

  for (std::size_t i = 0; i < m_processes.size(); ++i) {
    const RM_PROCESS_INFO& process = m_processes[i];
    ncstring processId = DecimalText(static_cast<std::uint32_t>(process.Process.dwProcessId));
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = WinBuffer(processId.data());
    // The name goes to the row the list reports, not to i: after a failed insertion the later rows
    // sit at lower indexes.
    const auto row = SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (row < 0) continue;
    ncstring name(ApplicationName(process));
    LVITEMW nameItem{};
    nameItem.iSubItem = 1;
    nameItem.pszText = WinBuffer(name.data());
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&nameItem));
  }

  // Between 3 and 8 rows: the list, the instructions and the buttons move for it.
  RECT row{};
  // LVM_GETITEMRECT reads the wanted part of the item from the left field before it overwrites the
  // rectangle.
  row.left = LVIR_BOUNDS;
  // Cannot wrap below zero, since an empty list has returned above. With 12 processes this is
  // index 7, with 2 it is index 1.
  const std::size_t lastShown = std::min(m_processes.size(), kMostRowsShown) - 1;
  if (!SendMessageW(list, LVM_GETITEMRECT, lastShown, reinterpret_cast<LPARAM>(&row))) return;
  // Measured again because columns and rows may have brought scroll bars that reduce the client
  // area.
  GetClientRect(list, &client);
  const int delta = MoveQueryListHeightDelta(m_processes.size(), row.top, row.bottom, client.bottom);
  for (const int id : {kRetry, kAbort, kIgnore, kInstructions}) MoveControl(window, id, 0, delta);
  GrowWindow(window, 0, delta);
  ResizeControl(window, kProcessList, 0, delta);
}

// The dialog has no owner: the middle of the desktop's work area.
void MoveQueryDialog::CenterOnWorkArea() {
  const HWND window = Window();
  // These values stay in use if the system call fails. Adding work.left and work.top below
  // accounts for a taskbar at the left or top edge.
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT frame{};
  GetWindowRect(window, &frame);
  const int x = work.left + ((work.right - work.left) - (frame.right - frame.left)) / 2;
  const int y = work.top + ((work.bottom - work.top) - (frame.bottom - frame.top)) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

void MoveQueryDialog::CopyProcessList() {
  const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  const ncstring text = ProcessListText();
  try {
    ClipboardWriteT(Window(), text);
  } catch (const WException&) {
    // The list stays on the screen to be read; a failed copy changes nothing else.
  }
  // Keeps the wait cursor visible for at least 150 ms even when the copy is immediate; the dialog
  // handles no input meanwhile.
  Sleep(150);
  SetCursor(previous);
}

bool MoveQueryDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // A high word of 0 is a button click. Escape arrives here too, as IDCANCEL, which is kAbort.
      if (HIWORD(wParam) != 0 || std::find(std::begin(kButtonIds), std::end(kButtonIds), id) == std::end(kButtonIds)) {
        return false;
      }
      End(id);
      result = TRUE;
      return true;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits itself, so they are masked off: 0xF063 still matches
      // SC_CLOSE, 0xF060.
      if ((wParam & 0xFFF0) != SC_CLOSE) return false;
      End(kAbort);
      result = TRUE;
      return true;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code == EN_REQUESTRESIZE && (header->idFrom == kMessage || header->idFrom == kInstructions)) {
        m_requested = reinterpret_cast<const REQRESIZE*>(lParam)->rc;
        m_resizeRequested = true;
        result = TRUE;
        return true;
      }
      if (header->code == static_cast<UINT>(NM_RCLICK) && header->idFrom == kProcessList) {
        const UniqueMenu menu(CreatePopupMenu());
        if (menu && AppendMenuW(menu.Get(), MF_STRING, kCopyCommand, L"Copy")) {
          // The position is in screen coordinates, as the popup menu needs. The GET_X_LPARAM and
          // GET_Y_LPARAM macros keep the sign, which matters on a monitor left of or above the
          // primary one.
          const DWORD position = GetMessagePos();
          if (m_popupMenu(Window(), menu.Get(), POINT{GET_X_LPARAM(position), GET_Y_LPARAM(position)}) ==
              kCopyCommand) {
            CopyProcessList();
          }
        }
        result = TRUE;
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

int RunMoveQueryDialog(const void* queryBlock) {
  // A new dialog object for each question: the processes are queried afresh, so a question
  // repeated after Retry shows who holds the file at that time.
  MoveQueryDialog dialog(queryBlock);
  const int answer = dialog.Show();
  return answer == IDRETRY || answer == IDIGNORE ? answer : IDCANCEL;
}

}  // namespace kesto
