/*
 * Drives the installer's main window from its start values to a confirmed directory. OnInitDialog
 * fills the controls, and results go back through the pointers in m_params, so their targets must
 * outlive the dialog. OnMessage dispatches the commands: the accept box updates the main button,
 * and the main button leads to Confirm, which ends the dialog only after the license, the text and
 * the directory check have passed. Layout is shared between the fixed margins given to m_anchors
 * and the button pair, whose inner margins are computed again from each new client width.
 */
#include "ui/main_dialog_win.h"

#include <shlobj.h>

#include <algorithm>

#include "support/scope_exit.h"
#include "support/win_text_win.h"
#include "ui/install_dir_text.h"
#include "ui/main_dialog_ids.h"
#include "ui/msg_box_win.h"
#include "ui/rich_edit_win.h"

namespace kesto {
namespace {

// Margins in dialog units from the client area's edges; kNone: the control does not follow.
constexpr int kNone = -1;
struct AnchorUnits {
  int id, left, top, right, bottom;
};
// A control stretches only in a direction where both margins are given: the license has all four
// and takes up extra width and height, while the rules and the directory box grow in width alone.
constexpr AnchorUnits kAnchorUnits[] = {
    {IDC_KESTO_INSTALL, kNone, kNone, kNone, 7},  // right margin: PlaceButtonPair
    {IDC_KESTO_CANCEL, kNone, kNone, kNone, 7},   // left margin: PlaceButtonPair
    {IDC_KESTO_RULE_BOTTOM, 1, kNone, 1, 27},
    {IDC_KESTO_FOLDER_LINK, kNone, kNone, kNone, 33},
    {IDC_KESTO_DIRECTORY, 75, kNone, 7, 33},
    {IDC_KESTO_RULE_MIDDLE, 1, kNone, 1, 50},
    {IDC_KESTO_ACCEPT, kNone, kNone, kNone, 54},
    {IDC_KESTO_LICENSE, 7, 23, 7, 69},
    {IDC_KESTO_RULE_TOP, 1, 18, 1, kNone},
    {IDC_KESTO_CONTENTS_LINK, 7, 5, kNone, kNone},
    {IDC_KESTO_WEB_PAGE, kNone, 5, 7, kNone},
};

std::optional<int> Pixels(HWND dialog, int units, bool horizontal) {
  // Caught before the conversion, which would otherwise turn -1 into a real margin.
  if (units == kNone) return std::nullopt;
  return horizontal ? DialogUnitsToPixelsX(dialog, units) : DialogUnitsToPixelsY(dialog, units);
}

ncstring ControlText(HWND control) {
  const int length = GetWindowTextLengthW(control);
  if (length <= 0) return ncstring();
  // The buffer has one unit more than the reported length for the terminator. That length may
  // exceed the real one, so the text is then cut to the number of characters copied.
  ncstring text(static_cast<std::size_t>(length) + 1, u'\0');
  const int copied = GetWindowTextW(control, WinBuffer(text.data()), length + 1);
  text.resize(static_cast<std::size_t>(std::max(0, copied)));
  return text;
}

// Preselects the folder of the edit box in the browser.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
  // The data is the lParam of BROWSEINFOW, here the folder's text; TRUE says that it is a path and
  // not an item ID list.
  if (message == BFFM_INITIALIZED) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

MainDialog::MainDialog(const MainDialogParams& params, MainDialogContent content, MainDialogDirectoryCheck check)
    : m_params(params), m_content(std::move(content)), m_check(std::move(check)) {}

MainDialog::~MainDialog() {
  // Covers a Show that was left by an exception, which skips the cleanup there.
  if (m_boldFont != nullptr) DeleteObject(m_boldFont);
}

INT_PTR MainDialog::Show(HMODULE module) {
  const INT_PTR result = ShowModal(nullptr, module, IDD_KESTO_MAIN);
  // A handle kept from this run would make a later Show take the contents window for open.
  m_contentsWindow = nullptr;
  // The controls use the font without owning it, so it is deleted only after the dialog is gone.
  if (m_boldFont != nullptr) {
    DeleteObject(m_boldFont);
    m_boldFont = nullptr;
  }
  return result;
}

bool MainDialog::OnInitDialog() {
  const HWND window = Window();
  SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(&m_params));

  // The bold font of the element that needs the user's attention.
  LOGFONTW logFont{};
  const auto dialogFont = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  if (dialogFont != nullptr && GetObjectW(dialogFont, sizeof(logFont), &logFont) != 0) {
    // Same face and size as the dialog font, only bold. If the font cannot be read or created,
    // m_boldFont stays null and UpdateMainButton uses the normal font for both controls.
    logFont.lfWeight = FW_BOLD;
    m_boldFont = CreateFontIndirectW(&logFont);
  }

  const HMODULE module = GetModuleHandleW(nullptr);
  const auto largeIcon = LoadImageW(module, MAKEINTRESOURCEW(101), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                    GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR);
  const auto smallIcon = LoadImageW(module, MAKEINTRESOURCEW(102), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                    GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
  // The icons are set on the window class, so other windows of that class in the process get them
  // too. An icon that failed to load leaves the present one in place.
  if (largeIcon != nullptr) SetClassLongPtrW(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(largeIcon));
  if (smallIcon != nullptr) SetClassLongPtrW(window, GCLP_HICONSM, reinterpret_cast<LONG_PTR>(smallIcon));

  // The size change can bring a WM_SIZE before the anchors exist; InstallAnchors later places the
  // button pair again for the final width.
  SetHeightAndCentre();
  SetWindowTextW(window, WinText(ncstring(u"Halvern Kesto ") + m_content.versionText + u" Installer"));

  m_contentsLink.Attach(GetDlgItem(window, IDC_KESTO_CONTENTS_LINK), u"");
  m_webLink.Attach(GetDlgItem(window, IDC_KESTO_WEB_PAGE), m_content.webPage, *m_content.webLinkCalls);

  const HWND license = GetDlgItem(window, IDC_KESTO_LICENSE);
  m_licenseView.Show(license, GetSysColor(COLOR_WINDOW));
  StreamRichTextIntoRichEdit(license, m_content.license);

  CheckDlgButton(window, IDC_KESTO_ACCEPT, *m_params.acceptEula ? BST_CHECKED : BST_UNCHECKED);
  m_folderLink.Attach(GetDlgItem(window, IDC_KESTO_FOLDER_LINK), u"");
  InstallAnchors();
  m_contentsTemplate = PackageContentsTemplate(m_content.versionText);
  // Reads the tick and the bold font, so both must be set up before this call.
  UpdateMainButton();

  SetFocus(GetDlgItem(window, *m_params.acceptEula ? IDC_KESTO_DIRECTORY : IDC_KESTO_LICENSE));
  SetDlgItemTextW(window, IDC_KESTO_DIRECTORY, WinText(*m_params.installDir));
  SetDlgItemTextW(window, IDC_KESTO_INSTALL, WinText(*m_params.buttonCaption));
  return false;  // the focus is set
}

// Up to 80 dialog units taller than the template, as long as the window stays within seven ninths
// of the work area's height; then in the middle of the work area.
void MainDialog::SetHeightAndCentre() {
  const HWND window = Window();
  // These values stand in for the work area if the query below fails.
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT frame;
  if (!GetWindowRect(window, &frame)) return;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int limit = (work.bottom - work.top) * 7 / 9;
  // The outer maximum keeps the window from shrinking. A work area 768 high gives the limit 597:
  // with 80 units being 130 pixels, a frame of 500 would reach 630 and stops at 597, while a frame
  // of 650 stays at 650.
  const int newHeight = std::max(height, std::min(limit, height + DialogUnitsToPixelsY(window, 80)));
  SetWindowPos(window, nullptr, 0, 0, width, newHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
  // The work area's own origin is added because a taskbar at the left or top edge moves it away
  // from 0.
  const int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - newHeight) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

void MainDialog::InstallAnchors() {
  const HWND window = Window();
  m_anchors.Attach(window);
  for (const AnchorUnits& units : kAnchorUnits) {
    m_anchors.Anchor(units.id, AnchorMargins{Pixels(window, units.left, true), Pixels(window, units.top, false),
                                             Pixels(window, units.right, true), Pixels(window, units.bottom, false)});
  }
  RECT client;
  GetClientRect(window, &client);
  // The loop registers both buttons without the side that is set here, so this has to happen
  // before Layout.
  PlaceButtonPair(client.right);
  m_anchors.Layout();
}

// The main button and Cancel stay a pair around the middle of the window.
void MainDialog::PlaceButtonPair(int clientWidth) {
  const HWND window = Window();
  // The two offsets leave a gap of five dialog units. With a width of 400 and 2 pixels per unit,
  // the main button's right margin is 206, which puts its right edge at 194, and Cancel starts at
  // 204.
  const int half = clientWidth / 2;
  m_anchors.SetRight(IDC_KESTO_INSTALL, half + DialogUnitsToPixelsX(window, 3));
  m_anchors.SetLeft(IDC_KESTO_CANCEL, half + DialogUnitsToPixelsX(window, 2));
}

// The main button is enabled only with the license accepted; whichever of the two still needs
// the user is bold.
void MainDialog::UpdateMainButton() {
  const HWND window = Window();
  const bool ticked = IsDlgButtonChecked(window, IDC_KESTO_ACCEPT) == BST_CHECKED;
  const HWND button = GetDlgItem(window, IDC_KESTO_INSTALL);
  const HWND checkBox = GetDlgItem(window, IDC_KESTO_ACCEPT);
  EnableWindow(button, ticked);
  // A result of 0 stands for the system font, and WM_SETFONT reads 0 the same way, so it can be
  // passed on unchecked.
  const auto normal = static_cast<WPARAM>(SendMessageW(window, WM_GETFONT, 0, 0));
  const auto bold = m_boldFont != nullptr ? reinterpret_cast<WPARAM>(m_boldFont) : normal;
  SendMessageW(button, WM_SETFONT, ticked ? bold : normal, TRUE);
  SendMessageW(checkBox, WM_SETFONT, ticked ? normal : bold, TRUE);
}

// A return without End leaves the dialog open for another try. The acceptance and the cleaned
// directory are written back before the path is judged, so they stay changed even if the user
// cancels afterwards.
void MainDialog::Confirm() {
  const HWND window = Window();
  const bool accepted = IsDlgButtonChecked(window, IDC_KESTO_ACCEPT) == BST_CHECKED;
  // Enter in the edit box reaches here while the button is disabled: nothing is confirmed without
  // the license accepted.
  if (!accepted) return;
  *m_params.acceptEula = true;
  ncstring directory = ControlText(GetDlgItem(window, IDC_KESTO_DIRECTORY));
  const bool rooted = HasAbsoluteRoot(directory);
  const std::size_t replaced = ReplaceInvalidDirChars(directory, rooted);
  *m_params.installDir = directory;
  if (replaced != 0) {
    ShowMsgBox(window, MB_ICONWARNING,
               u"The provided installation path is invalid. Replacing invalid characters with underscores.",
               u"Invalid installation directory");
    // The corrected text is shown and must be confirmed again, even if it is valid now: "C:\a?b"
    // comes back as "C:\a_b".
    SetDlgItemTextW(window, IDC_KESTO_DIRECTORY, WinText(directory));
    return;
  }
  if (!IsAbsoluteInstallDir(directory.view())) {
    ShowMsgBox(window, MB_ICONWARNING, kRelativeDirMessage, u"Invalid installation directory");
    return;
  }

  // The check's questions belong to the dialog while it runs.
  *m_params.mainWindow = window;
  // Resets the slot on each way out from here, including an exception from the check.
  const ScopeExit ownerGone([slot = m_params.mainWindow]() noexcept { *slot = nullptr; });
  const std::optional<std::uint32_t> acceptedFindings = m_check(directory, *m_params.directoryOptions);
  // An empty optional means declined. A value of 0 is still an answer: it adds no bits and the
  // dialog ends as confirmed.
  if (!acceptedFindings) return;
  *m_params.directoryOptions |= *acceptedFindings;
  End(kConfirmed);
}

void MainDialog::BrowseForFolder() {
  const HWND window = Window();
  // The browser's item ID list has to be freed with the shell's allocator, so that is obtained
  // first; without it no browser is opened.
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return;
  const ncstring current = ControlText(GetDlgItem(window, IDC_KESTO_DIRECTORY));
  // One buffer serves two purposes: BrowseCallback reads the start folder from it, and the browser
  // writes the display name into it, which needs room for MAX_PATH units. A current text of 20
  // characters gives 260 + 100 units, and the zero fill terminates it.
  ncstring buffer(std::max<std::size_t>(current.size(), MAX_PATH) + 100, u'\0');
  std::copy(current.begin(), current.end(), buffer.begin());

  BROWSEINFOW browse{};
  browse.hwndOwner = window;
  browse.pszDisplayName = WinBuffer(buffer.data());
  browse.lpszTitle = L"Please Select Kesto Install Directory";
  browse.ulFlags = 0;
  browse.lpfn = BrowseCallback;
  browse.lParam = reinterpret_cast<LPARAM>(WinText(buffer));
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  // The result is null when the user cancels; the edit box then keeps its text.
  if (chosen != nullptr) {
    ncstring path(std::max<std::size_t>(buffer.size(), MAX_PATH), u'\0');
    // Fails for a folder without a file system path, which also leaves the edit box unchanged.
    if (SHGetPathFromIDListW(chosen, WinBuffer(path.data()))) {
      // Cuts the zero-filled buffer at the terminator, so that the string's size matches the path.
      path.resize(std::char_traits<char16_t>::length(path.c_str()));
      SetDlgItemTextW(window, IDC_KESTO_DIRECTORY, WinText(path));
    }
    allocator->Free(chosen);
  }
  allocator->Release();
}

void MainDialog::ShowPackageContents() {
  // At most one contents window is open at a time; a further click only moves the focus to it.
  if (m_contentsWindow != nullptr) {
    SetFocus(m_contentsWindow);
    return;
  }
  // The handler of kPackageContentsClosed clears just the handle, so the previous object lives
  // until it is replaced here.
  m_contents = std::make_unique<PackageContentsWindow>(m_content.packageContents);
  // After a failed Open the handle stays null, and the next click tries again.
  if (m_contents->Open(Window(), m_contentsTemplate)) m_contentsWindow = m_contents->Window();
}

bool MainDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  switch (message) {
    case WM_SIZE:
      // The low word of lParam is the new client width. Returning false below leaves the message
      // to its further processing.
      PlaceButtonPair(LOWORD(lParam));
      InvalidateRect(Window(), nullptr, FALSE);
      return false;
    case WM_GETMINMAXINFO:
      SetMinimumTrackSize(Window(), *reinterpret_cast<MINMAXINFO*>(lParam), 240, 240);
      result = TRUE;
      return true;
    case kPackageContentsClosed:
      m_contentsWindow = nullptr;
      result = TRUE;
      return true;
    case WM_COMMAND:
      // Button clicks carry 0 in the high word; other notifications, such as EN_CHANGE from the
      // directory box, are left alone. Enter and Escape also arrive here, as IDOK (1) and IDCANCEL
      // (2), which is why the main button and Cancel must keep the ids 1 and 2.
      if (HIWORD(wParam) != 0) return false;
      switch (LOWORD(wParam)) {
        case IDC_KESTO_INSTALL:
          Confirm();
          break;
        case IDC_KESTO_CANCEL:
          End(kCancelled);
          break;
        case IDC_KESTO_ACCEPT:
          UpdateMainButton();
          break;
        case IDC_KESTO_FOLDER_LINK:
          BrowseForFolder();
          break;
        case IDC_KESTO_CONTENTS_LINK:
          ShowPackageContents();
          break;
        default:
          return false;
      }
      result = TRUE;
      return true;
    default:
      return false;
  }
}

}  // namespace kesto
