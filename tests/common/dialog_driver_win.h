#pragma once

// Works a dialog of the test's own thread from a second thread: the test shows the dialog
// (which blocks in its modal loop) while the driver finds it, reads it and presses its keys and
// buttons. A dialog the driver does not close within a few seconds is closed by force, so no
// test waits for a timeout.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kesto::testing {

// A visible dialog (class "#32770") of the thread, other than those listed; null after the timeout.
HWND WaitForDialog(DWORD threadId, const std::vector<HWND>& except = {}, DWORD timeoutMs = 10000);
// A visible dialog of the process; null after the timeout.
HWND WaitForProcessDialog(DWORD processId, DWORD timeoutMs = 30000);
// Waits until the window is gone.
bool WaitUntilGone(HWND window, DWORD timeoutMs = 10000);

struct DriveResult {
  int shown = 0;            // what show() returned
  bool found = false;       // the driver found the dialog
  bool closedByDriver = false;  // it was gone when the driver finished (no forced close needed)
};

// Runs show() on this thread while drive(dialog) runs on a second one.
DriveResult ShowAndDrive(const std::function<int()>& show, const std::function<void(HWND dialog)>& drive);

// Keys and clicks as the dialog's thread sees them.
void PressKey(HWND dialog, UINT virtualKey);
void PressCtrlKey(HWND dialog, UINT virtualKey);
void Click(HWND dialog, int buttonId);

std::wstring WindowText(HWND window);
std::wstring ClassName(HWND window);

}  // namespace kesto::testing
