// Shows one of the installer's message boxes, photographs the screen around it into a PNG file and
// answers it: msgbox_shot KIND OUTPUT.png, KIND one of error, question, waiting, formatted. Run
// inside a Wine virtual desktop ("explorer /desktop=...") so that the box gets a frame and a title bar.
// Next to the picture, OUTPUT.png.text holds the text control's rectangle in the picture
// ("left top right bottom"). Exit code 0 when both were written, 3 when no box appeared, 1 when
// they could not be written, 2 for a wrong command line.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/dialog_driver_win.h"
#include "common/virtual_desktop_win.h"
#include "operations/secure_install_dir.h"
#include "ui/msg_box_win.h"

namespace {

HWND FindBox(DWORD thread) {
  for (int i = 0; i < 500; ++i) {
    HWND found = nullptr;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM param) -> BOOL {
          wchar_t name[16] = {};
          GetClassNameW(window, name, 16);
          if (IsWindowVisible(window) && std::wstring(name) == L"#32770") {
            *reinterpret_cast<HWND*>(param) = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found) return found;
    Sleep(20);
  }
  return nullptr;
}

// The text control's rectangle, relative to the window's top left corner (the picture's origin).
bool WriteTextRect(HWND box, const std::wstring& path) {
  RECT window;
  RECT text;
  const HWND control = GetDlgItem(box, kesto::kMsgBoxTextId);
  if (!control || !GetWindowRect(box, &window) || !GetWindowRect(control, &text)) return false;
  FILE* file = _wfopen(path.c_str(), L"w");
  if (!file) return false;
  const bool written = fprintf(file, "%ld %ld %ld %ld\n", text.left - window.left, text.top - window.top,
                               text.right - window.left, text.bottom - window.top) > 0;
  return fclose(file) == 0 && written;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const std::wstring kind = argv[1];
  const std::wstring path = argv[2];
  std::uint32_t flags = 0;
  std::u16string text;
  const std::u16string title = u"Halvern Kesto 9.67-69 Installer";
  if (kind == L"error") {
    flags = 0x10;
    text = u"Exception caught: CreateFile(): Windows error 5: Access is denied.";
  } else if (kind == L"question") {
    flags = 0x34;
    text = u"Error registering event source.\nAccess is denied.\n\nDo you want to continue with the installation anyway?";
  } else if (kind == L"waiting") {
    flags = 0x34;
    text = u"The installer cannot run while another Halvern installation is in progress.\nDo you wish to wait until the "
           u"other installation completes?";
  } else if (kind == L"formatted") {
    // The installer's rich-text question about a directory whose parents others may rename.
    flags = kesto::kSecurityPromptFlags;
    text = std::u16string(kesto::InsecureParentsPrompt(u"C:\\Program Files\\Halvern Kesto-9.67",
                                                       kesto::InsecureParentsMessage(false), false)
                              .view());
  } else {
    return 2;
  }
  bool saved = false;
  bool found = false;
  std::thread photographer([&, thread = GetCurrentThreadId()] {
    const HWND box = FindBox(thread);
    if (!box) return;
    found = true;
    // The box is the foreground window, but Xvfb gives the virtual desktop no keyboard focus, so
    // Wine paints every frame as inactive: the frame is asked to paint as the active one it is.
    SetForegroundWindow(box);
    if (GetForegroundWindow() == box) SendMessageW(box, WM_NCACTIVATE, TRUE, 0);
    saved = kesto::testing::PaintNow(box) && kesto::testing::PhotographWindow(box, path) && WriteTextRect(box, path + L".text");
    PostMessageW(box, WM_COMMAND, flags & 0x4 ? 7 : 1, 0);
  });
  kesto::ShowMsgBox(nullptr, flags, text, title);
  photographer.join();
  return !found ? 3 : saved ? 0 : 1;
}
