#include "common/dialog_driver_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace kesto::testing {
namespace {

struct Search {
  std::vector<HWND> except;
  DWORD processId = 0;
  HWND found = nullptr;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  if (std::find(search->except.begin(), search->except.end(), window) != search->except.end()) return TRUE;
  if (search->processId != 0) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId) return TRUE;
  }
  if (!IsWindowVisible(window) || ClassName(window) != L"#32770") return TRUE;
  search->found = window;
  return FALSE;
}

DWORD ThreadOf(HWND window) { return GetWindowThreadProcessId(window, nullptr); }

HWND FocusOf(HWND dialog) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (GetGUIThreadInfo(ThreadOf(dialog), &info) && info.hwndFocus) return info.hwndFocus;
  return dialog;
}

}  // namespace

std::wstring ClassName(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

HWND WaitForDialog(DWORD threadId, const std::vector<HWND>& except, DWORD timeoutMs, const std::atomic<bool>* stop) {
  const DWORD start = GetTickCount();
  for (;;) {
    Search search;
    search.except = except;
    EnumThreadWindows(threadId, FindDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    if (GetTickCount() - start > timeoutMs || (stop && *stop)) return nullptr;
    Sleep(20);
  }
}

HWND WaitForProcessDialog(DWORD processId, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    Search search;
    search.processId = processId;
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    if (GetTickCount() - start > timeoutMs) return nullptr;
    Sleep(50);
  }
}

bool WaitUntilGone(HWND window, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (IsWindow(window)) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
  return true;
}

bool CloseThreadWindows(DWORD threadId, const std::atomic<bool>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!done) {
    if (GetTickCount() - start > timeoutMs) return false;
    std::vector<HWND> windows;
    EnumThreadWindows(
        threadId,
        [](HWND window, LPARAM param) -> BOOL {
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    // Only what a user could close: hidden helper windows stay, and the owners a modal window
    // disabled come after it.
    for (HWND window : windows) {
      if (IsWindowVisible(window) && IsWindowEnabled(window)) PostMessageW(window, WM_CLOSE, 0, 0);
    }
    Sleep(50);
    // A box without Cancel ignores WM_CLOSE: one of its button identifiers ends it.
    for (int id = 1; id <= 11 && !done; ++id) {
      for (HWND window : windows) {
        if (IsWindow(window) && ClassName(window) == L"#32770") PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(id), 0);
      }
      Sleep(20);
    }
  }
  return true;
}

DriveResult ShowAndDrive(const std::function<int()>& show, const std::function<void(HWND dialog)>& drive,
                         DWORD findTimeoutMs) {
  DriveResult result;
  const DWORD uiThread = GetCurrentThreadId();
  std::atomic<bool> returned{false};
  bool stuck = false;
  std::thread driver([&] {
    const HWND dialog = WaitForDialog(uiThread, {}, findTimeoutMs, &returned);
    if (dialog == nullptr) {
      // Whatever holds the thread instead (another dialog, a window of another class) is closed.
      result.forcedEnd = !returned;
      stuck = !CloseThreadWindows(uiThread, returned);
      return;
    }
    result.found = true;
    drive(dialog);
    result.closedByDriver = WaitUntilGone(dialog, 5000);
    if (!result.closedByDriver) stuck = !CloseThreadWindows(uiThread, returned);
  });
  result.shown = show();
  returned = true;
  driver.join();
  if (!result.found) {
    ADD_FAILURE() << (result.forcedEnd ? "no dialog appeared within " + std::to_string(findTimeoutMs) +
                                             " ms; the windows of the thread were closed"
                                       : std::string("show() returned before any dialog appeared"))
                  << " (show() returned " << result.shown << ")";
  }
  if (stuck) ADD_FAILURE() << "the windows of the thread could not be closed";
  return result;
}

void PressKey(HWND dialog, UINT virtualKey) {
  const HWND focus = FocusOf(dialog);
  PostMessageW(focus, WM_KEYDOWN, virtualKey, 1);
  PostMessageW(focus, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001));
}

void PressCtrlKey(HWND dialog, UINT virtualKey) {
  // The dialog's thread reads Ctrl from its keyboard state, which attached threads share.
  const DWORD self = GetCurrentThreadId();
  const DWORD target = ThreadOf(dialog);
  AttachThreadInput(self, target, TRUE);
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_CONTROL] |= 0x80;
  keys[VK_LCONTROL] |= 0x80;
  SetKeyboardState(keys);
  const HWND focus = FocusOf(dialog);
  SendMessageW(focus, WM_KEYDOWN, virtualKey, 1);
  keys[VK_CONTROL] &= 0x7F;
  keys[VK_LCONTROL] &= 0x7F;
  SetKeyboardState(keys);
  AttachThreadInput(self, target, FALSE);
}

void Click(HWND dialog, int buttonId) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, buttonId)));
}

RECT ClientRectOf(HWND dialog, HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

int UnitsX(HWND dialog, int units) {
  RECT rect{0, 0, units, 0};
  MapDialogRect(dialog, &rect);
  return rect.right;
}

int UnitsY(HWND dialog, int units) {
  RECT rect{0, 0, 0, units};
  MapDialogRect(dialog, &rect);
  return rect.bottom;
}

}  // namespace kesto::testing
