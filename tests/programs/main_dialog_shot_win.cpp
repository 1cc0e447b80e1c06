// Shows the installer's main dialog and photographs it as a user sees it, into the folder given:
// dialog-first.png (as it opens), invalid-directory.png (the warning about a directory with an
// invalid character), package-contents.png (the package-contents window beside it) and
// dialog-resized.png (the dialog made larger). Run inside a Wine virtual desktop
// ("explorer /desktop=...") so that the windows get frames and title bars. Exit code 0 when every
// picture was written, 1 when one was not, 2 for a wrong command line, 3 when a window did not appear.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/dialog_driver_win.h"
#include "common/virtual_desktop_win.h"
#include "ui/main_dialog_ids.h"
#include "ui/main_dialog_win.h"
#include "ui/rich_edit_win.h"

namespace {

std::span<const std::uint8_t> Document(unsigned id) {
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"RTF");
  if (found == nullptr) return {};
  return {static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, found))), SizeofResource(nullptr, found)};
}

int Drive(HWND dialog, const std::wstring& folder, kesto::MainDialog& main) {
  using namespace kesto::testing;
  int status = 0;
  auto shoot = [&](HWND window, const wchar_t* name) {
    if (!PaintNow(window) || !PhotographWindow(window, folder + L"\\" + name)) status = 1;
  };
  shoot(dialog, L"dialog-first.png");

  SendMessageW(GetDlgItem(dialog, IDC_KESTO_ACCEPT), BM_CLICK, 0, 0);
  const std::wstring invalid = L"C:\\Program Files\\Halvern Kesto?";
  SendMessageW(GetDlgItem(dialog, IDC_KESTO_DIRECTORY), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(invalid.c_str()));
  Click(dialog, IDC_KESTO_INSTALL);
  const HWND box = WaitForDialog(GetWindowThreadProcessId(dialog, nullptr), {dialog}, 10000);
  if (box == nullptr) return 3;
  shoot(box, L"invalid-directory.png");
  PressKey(box, VK_RETURN);
  WaitUntilGone(box);

  const HWND link = GetDlgItem(dialog, IDC_KESTO_CONTENTS_LINK);
  SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  const HWND contents = main.PackageContentsWindowHandle();
  if (contents == nullptr) return 3;
  shoot(contents, L"package-contents.png");
  SendMessageW(contents, WM_SYSCOMMAND, SC_CLOSE, 0);

  RECT frame;
  GetWindowRect(dialog, &frame);
  SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + 260, frame.bottom - frame.top + 60,
               SWP_NOZORDER);
  shoot(dialog, L"dialog-resized.png");
  Click(dialog, IDC_KESTO_CANCEL);
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::wstring folder = argv[1];
  if (!kesto::LoadRichEdit50Library()) return 3;

  bool accept = false;
  kesto::ncstring directory = u"C:\\Program Files\\Halvern Kesto-9.67";
  const kesto::ncstring caption = u"Install";
  void* owner = nullptr;
  std::uint32_t options = 0x10000;
  kesto::MainDialogContent content{u"9.67-69", u"https://kesto.halvern.example/download", Document(129), Document(130)};
  kesto::MainDialog dialog(kesto::MainDialogParams{&accept, &directory, &caption, &owner, &options}, content,
                           [](std::u16string_view, std::uint32_t) { return std::optional<std::uint32_t>(0); });

  std::atomic<int> status{3};
  const DWORD uiThread = GetCurrentThreadId();
  std::thread driver([&] {
    const HWND window = kesto::testing::WaitForDialog(uiThread, {}, 20000);
    if (window == nullptr) return;
    status = Drive(window, folder, dialog);
    if (IsWindow(window)) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  });
  dialog.Show(GetModuleHandleW(nullptr));
  driver.join();
  return status;
}
