// Shows the installer's progress window and photographs it as a user sees it, into the folder
// given: progress-0.png (the files about to be written), progress-mid.png (37 % written),
// progress-question.png (Cancel asks first) and progress-canceled.png (after Yes, while the run
// undoes its changes). Run inside a Wine virtual desktop ("explorer /desktop=...") so that the
// window gets its frame and title bar. Exit code 0 when every picture was written, 1 when one was
// not, 2 for a wrong command line, 3 when a window did not appear or did not show what it should.
#include <windows.h>

#include <string>

#include "common/control_text_win.h"
#include "common/dialog_driver_win.h"
#include "common/virtual_desktop_win.h"
#include "common/wait_win.h"
#include "installer/run_exit.h"
#include "ui/progress_window_win.h"

namespace {

using namespace kesto::progress_id;

bool Shows(HWND window, int id, const wchar_t* text) {
  return kesto::testing::WaitFor([&] { return kesto::testing::WindowText(GetDlgItem(window, id)) == text; }, 10000);
}

bool Shoot(HWND window, const std::wstring& path) {
  return kesto::testing::PaintNow(window) && kesto::testing::PhotographWindow(window, path);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::wstring folder = std::wstring(argv[1]) + L"\\";
  kesto::ProgressWindow progress(u"Halvern Kesto 9.67-69 Installer", [] { throw kesto::SilentExit{220}; });
  const HWND window = progress.Window();
  if (window == nullptr) return 3;
  int status = 0;
  const auto shot = [&](HWND shown, const wchar_t* name) {
    if (!Shoot(shown, folder + name)) status = 1;
  };

  progress.EnterStep(kesto::InstallStep::kWritingFiles);
  if (!Shows(window, kStep, L"Writing files") || !Shows(window, kPercent, L"0%")) return 3;
  shot(window, L"progress-0.png");

  try {
    progress.Advance(37, 100);
  } catch (const kesto::SilentExit&) {
    return 3;
  }
  if (!Shows(window, kPercent, L"37%")) return 3;
  shot(window, L"progress-mid.png");

  PostMessageW(window, WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0);
  const HWND question = kesto::testing::WaitForDialog(GetWindowThreadProcessId(window, nullptr), {window}, 20000);
  if (question == nullptr) return 3;
  shot(question, L"progress-question.png");
  PostMessageW(question, WM_COMMAND, IDYES, 0);
  if (!kesto::testing::WaitUntilGone(question) || !Shows(window, kStep, L"Canceling: undoing the changes")) return 3;
  shot(window, L"progress-canceled.png");

  try {
    progress.Finish();
    return 3;  // the run was canceled: its end must say so
  } catch (const kesto::SilentExit&) {
  }
  return status;
}
