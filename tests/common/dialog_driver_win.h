#pragma once

// Works a dialog of the test's own thread from a second thread: the test shows the dialog
// (which blocks in its modal loop) while the driver finds it, reads it and presses its keys and
// buttons. A dialog the driver does not close within a few seconds is closed by force, and when no
// dialog appears in time every window of the test's thread is closed and the test fails, so no
// test waits for ctest's timeout.

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "common/control_text_win.h"

namespace kesto::testing {

// A visible dialog (class "#32770") of the thread, other than those listed; null after the timeout.
// With stop, the wait also ends (null) once stop is set.
HWND WaitForDialog(DWORD threadId, const std::vector<HWND>& except = {}, DWORD timeoutMs = 10000,
                   const std::atomic<bool>* stop = nullptr);
// A visible dialog of the process; null after the timeout.
HWND WaitForProcessDialog(DWORD processId, DWORD timeoutMs = 30000);
// The installer's progress window in the process (the dialog with its window property); null when
// none came within the timeout.
HWND WaitForProgressWindow(DWORD processId, DWORD timeoutMs = 60000);
// Returns once the window's thread is back in its message loop (true), having handled what it was
// busy with: a message sent to it is handled only there. False after the timeout.
bool WaitForItsLoop(HWND window, DWORD timeoutMs = 10000);
// Has the window paint itself whole now (frame and children) and returns once its thread has
// painted and is back in its message loop (true): what a photograph of it then shows is what the
// user sees. False when that did not happen within the timeout.
bool PaintNow(HWND window, DWORD timeoutMs = 10000);
// Waits until the window is gone.
bool WaitUntilGone(HWND window, DWORD timeoutMs = 10000);

// Answers the process's dialogs one after the other, the one way every test answers a child's
// questions: waits for each (the one before gone first), lets inspect(index, dialog) look at it and
// return problems of its own, and posts the answer as its command. A dialog that does not come
// within timeoutMs is a problem ("dialog N did not come") and ends the answering.
void AnswerDialogs(DWORD processId, const std::vector<int>& answers, std::vector<std::string>& problems,
                   const std::function<void(std::size_t index, HWND dialog)>& inspect = nullptr,
                   DWORD timeoutMs = 30000);

struct DriveResult {
  int shown = 0;            // what show() returned
  bool found = false;       // the driver found the dialog
  bool closedByDriver = false;  // it was gone when the driver finished (no forced close needed)
  bool forcedEnd = false;   // no dialog in time: the thread's windows were closed by force
};

// Runs show() on this thread while drive(dialog) runs on a second one. When no dialog of the
// thread appears within findTimeoutMs (or show() returns first), or the dialog is still open 5 s
// after drive() returned, the windows of the thread are closed (WM_CLOSE, then every button
// identifier) until show() returns, and the test fails. When even that does not end them, the test
// program ends with a message on standard error.
DriveResult ShowAndDrive(const std::function<int()>& show, const std::function<void(HWND dialog)>& drive,
                         DWORD findTimeoutMs = 10000);

// Closes the top-level windows of the thread: WM_CLOSE to each visible and enabled one, then to
// each dialog every button identifier in turn, until done is set or timeoutMs has passed. False
// after the timeout.
bool CloseThreadWindows(DWORD threadId, const std::atomic<bool>& done, DWORD timeoutMs = 10000);

// Keys and clicks as the dialog's thread sees them.
void PressKey(HWND dialog, UINT virtualKey);
void PressCtrlKey(HWND dialog, UINT virtualKey);
void Click(HWND dialog, int buttonId);

std::wstring ClassName(HWND window);

// A control's rectangle in its dialog's client coordinates.
RECT ClientRectOf(HWND dialog, HWND control);
// Dialog units of the dialog's font as pixels.
int UnitsX(HWND dialog, int units);
int UnitsY(HWND dialog, int units);

}  // namespace kesto::testing
