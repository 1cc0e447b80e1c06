/*
 * Finds dialogs of a thread or a process by polling the top-level windows, answers them with
 * messages and closes those that stay. The dialog searches share FindDialog, which takes its
 * conditions and returns its hit through a Search. ShowAndDrive ties the parts together: the
 * calling thread sits in show() while a second thread waits for the dialog, runs the caller's
 * steps and waits for the window to go. The atomic flag returned tells that thread that show() is
 * over, and the result is read only after the join.
 */
#include "common/dialog_driver_win.h"

#include "common/test_progress.h"
#include "common/wait_win.h"
#include "ui/progress_window_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace kesto::testing {
namespace {

// Input and output of one enumeration. A processId of 0 accepts any process, which suits
// EnumThreadWindows, where the thread already narrows the search.
struct Search {
  std::vector<HWND> except;
  DWORD processId = 0;
  HWND found = nullptr;
};

// TRUE passes over a window and goes on with the next; FALSE ends the enumeration, so found holds
// the first match.
BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  if (std::find(search->except.begin(), search->except.end(), window) != search->except.end()) return TRUE;
  if (search->processId != 0) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId) return TRUE;
  }
  if (!IsWindowVisible(window) || ClassName(window) != L"#32770") return TRUE;
  // The installer's progress window stays open beside its questions; it is no question.
  if (GetPropW(window, kProgressWindowProperty) != nullptr) return TRUE;
  search->found = window;
  return FALSE;
}

// How long a dialog may take to go after the driver's last step (its answer) before it is closed
// by force and the test fails.
constexpr DWORD kGoneAfterDriveMs = 5000;

DWORD ThreadOf(HWND window) { return GetWindowThreadProcessId(window, nullptr); }

// The focus belongs to the input state of the dialog's thread, so GetFocus on the driver's thread
// would not see it. Without a focused window the dialog itself takes the keys.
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

// Searches before it checks the clock, so even a timeout of 0 gets one look. The unsigned
// difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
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

HWND WaitForProgressWindow(DWORD processId, DWORD timeoutMs) {
  Search search;
  search.processId = processId;
  WaitFor(
      [&] {
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
              auto* s = reinterpret_cast<Search*>(param);
              DWORD owner = 0;
              GetWindowThreadProcessId(window, &owner);
              if (owner != s->processId || !IsWindowVisible(window) || GetPropW(window, kProgressWindowProperty) == nullptr) {
                return TRUE;
              }
              s->found = window;
              return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      timeoutMs);
  return search.found;
}

void AnswerDialogs(DWORD processId, const std::vector<int>& answers, std::vector<std::string>& problems,
                   const std::function<void(std::size_t index, HWND dialog)>& inspect, DWORD timeoutMs) {
  HWND previous = nullptr;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // The last dialog has to go first: while it is still visible, the search would find it again
    // and give it the next one's answer.
    if (previous != nullptr) WaitUntilGone(previous);
    const HWND dialog = WaitForProcessDialog(processId, timeoutMs);
    if (dialog == nullptr) {
      problems.push_back("dialog " + std::to_string(i + 1) + " did not come");
      return;
    }
    previous = dialog;
    if (inspect) inspect(i, dialog);
    // Posted, not sent, so that a handler which opens the next dialog does not hold up this loop.
    PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(answers[i]), 0);
  }
  if (previous != nullptr) WaitUntilGone(previous);
}

bool WaitForItsLoop(HWND window, DWORD timeoutMs) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result) != 0;
}

namespace {

// The window or one of its children still has a region to paint.
bool NeedsPaint(HWND window) {
  if (GetUpdateRect(window, nullptr, FALSE)) return true;
  bool pending = false;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM param) -> BOOL {
        if (!IsWindowVisible(child) || !GetUpdateRect(child, nullptr, FALSE)) return TRUE;
        *reinterpret_cast<bool*>(param) = true;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&pending));
  return pending;
}

}  // namespace

// The first wait makes sure that the thread answers before RedrawWindow asks it to paint at once.
bool PaintNow(HWND window, DWORD timeoutMs) {
  if (!WaitForItsLoop(window, timeoutMs)) return false;
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // The update regions are emptied when painting begins; the thread back in its loop has ended it.
  return WaitFor([&] { return !NeedsPaint(window); }, timeoutMs) && WaitForItsLoop(window, timeoutMs);
}

bool WaitUntilGone(HWND window, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (IsWindow(window)) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
  return true;
}

// True means that done was set, not that the windows are gone. The clock is read once per round,
// and the sleeps of a full round add up to 270 ms (50 + 11 * 20), so the call can run past
// timeoutMs by about that much.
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
  NoteStep("dialog driver: starting its thread");
  std::thread driver([&] {
    NoteStep("dialog driver: waiting for the dialog to appear");
    // Passing returned as stop ends this wait early when show() comes back without having opened a
    // dialog.
    const HWND dialog = WaitForDialog(uiThread, {}, findTimeoutMs, &returned);
    if (dialog == nullptr) {
      // Whatever holds the thread instead (another dialog, a window of another class) is closed.
      NoteStep("dialog driver: no dialog in time; closing the thread's windows");
      result.forcedEnd = !returned;
      stuck = !CloseThreadWindows(uiThread, returned);
      NoteStep("dialog driver: its thread is done");
      return;
    }
    result.found = true;
    NoteStep("dialog driver: driving the dialog");
    drive(dialog);
    NoteStep("dialog driver: waiting for the dialog to go after the driver's last step");
    result.closedByDriver = WaitUntilGone(dialog, kGoneAfterDriveMs);
    if (!result.closedByDriver) {
      NoteStep("dialog driver: closing the thread's windows by force");
      stuck = !CloseThreadWindows(uiThread, returned);
    }
    if (stuck) {
      // show() cannot return while the dialog runs, and nothing else ends it: the test program
      // ends here, with the reason, instead of waiting for the test runner's timeout.
      std::fprintf(stderr, "dialog driver: the dialog (or another window of the thread) ignored WM_CLOSE and every "
                           "button identifier for 10 s; ending the test program\n");
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    }
    NoteStep("dialog driver: its thread is done");
  });
  result.shown = show();
  // Set before the join: the driver's thread may still be waiting for a dialog or closing windows,
  // and this flag lets it stop.
  returned = true;
  NoteStep("dialog driver: show() returned; waiting for the driver's thread");
  driver.join();
  NoteStep("dialog driver: done");
  // ADD_FAILURE does not leave the function, so the caller still gets the result.
  if (!result.found) {
    ADD_FAILURE() << (result.forcedEnd ? "no dialog appeared within " + std::to_string(findTimeoutMs) +
                                             " ms; the windows of the thread were closed"
                                       : std::string("show() returned before any dialog appeared"))
                  << " (show() returned " << result.shown << ")";
  } else if (!result.closedByDriver) {
    ADD_FAILURE() << "the dialog was still open " << kGoneAfterDriveMs
                  << " ms after the driver's last step: it was closed by force (show() returned " << result.shown
                  << ")";
  }
  return result;
}

void PressKey(HWND dialog, UINT virtualKey) {
  const HWND focus = FocusOf(dialog);
  // Posted so that the keys pass through the dialog's message loop, where Tab, Enter and Escape
  // become dialog actions; a sent message would bypass it. The key-up value has repeat count 1 and
  // bits 30 and 31 set: the key was down and is now released.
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
  // Sent, because it must be handled while Ctrl still counts as down; a posted key could be read
  // after the release below.
  SendMessageW(focus, WM_KEYDOWN, virtualKey, 1);
  keys[VK_CONTROL] &= 0x7F;
  keys[VK_LCONTROL] &= 0x7F;
  SetKeyboardState(keys);
  AttachThreadInput(self, target, FALSE);
}

// Gives the dialog the notification that a click causes. The button itself gets no message, so its
// enabled state plays no part.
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

// Goes by the dialog's font: four horizontal units are one average character width, so 40 units at
// a width of 8 pixels give 80.
int UnitsX(HWND dialog, int units) {
  RECT rect{0, 0, units, 0};
  MapDialogRect(dialog, &rect);
  return rect.right;
}

// Eight vertical units are one character height, so 20 units at a height of 16 pixels give 40.
int UnitsY(HWND dialog, int units) {
  RECT rect{0, 0, 0, units};
  MapDialogRect(dialog, &rect);
  return rect.bottom;
}

}  // namespace kesto::testing
