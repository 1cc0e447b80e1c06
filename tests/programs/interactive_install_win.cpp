// Installs the product as a user does: starts KestoInstaller.exe without options, waits for its
// dialog, photographs it, ticks the license box, types the directory and presses "Install";
// answers the installer's questions about the directory (its parents, then the access list read
// back from it) with Yes and confirms the completion box, photographing each, and the progress
// window beside the second question (the first one is the dialog's, before the installation). Run inside a Wine virtual desktop so that the windows get frames.
//
//   interactive_install PICTURES_FOLDER DIRECTORY RESULT_FILE
//
// RESULT_FILE receives the installer's exit code on the first line, then what it printed, then
// one line "problem: ..." for everything on screen that was not as expected. Exit code 0 when the
// run was driven to its end, 1 when a window did not come, 2 for a wrong command line.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "common/control_text_win.h"
#include "common/dialog_driver_win.h"
#include "common/virtual_desktop_win.h"
#include "common/wait_win.h"
#include "ui/progress_window_win.h"

namespace {

using kesto::testing::WindowText;

constexpr wchar_t kTitle[] = L"Halvern Kesto 9.67-69 Installer";
constexpr int kLicenseBox = 1004;
constexpr int kDirectoryEdit = 1001;

struct Search {
  DWORD processId;
  const std::vector<HWND>* except;
  HWND found;
};

// A visible dialog of the process that is not in the list; null after the timeout.
HWND WaitForDialog(DWORD processId, const std::vector<HWND>& except, DWORD timeoutMs = 60000) {
  for (const ULONGLONG start = GetTickCount64(); GetTickCount64() - start < timeoutMs; Sleep(50)) {
    Search search{processId, &except, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(param);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          wchar_t name[16] = {};
          GetClassNameW(window, name, 16);
          if (owner != s.processId || !IsWindowVisible(window) || std::wstring(name) != L"#32770") return TRUE;
          // The progress window stays open beside the questions.
          if (GetPropW(window, kesto::kProgressWindowProperty) != nullptr) return TRUE;
          for (const HWND known : *s.except) {
            if (known == window) return TRUE;
          }
          s.found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
  }
  return nullptr;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (const wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

// The text of a message box: its rich edit control, whatever its identifier.
std::wstring BoxText(HWND box) {
  std::wstring text;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[32] = {};
    GetClassNameW(child, name, 32);
    if (_wcsicmp(name, L"RICHEDIT50W") == 0) text = kesto::testing::WithLineFeeds(WindowText(child));
  }
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const std::wstring pictures = argv[1];
  const std::wstring directory = argv[2];
  const std::wstring resultFile = argv[3];
  std::vector<std::string> problems;
  bool driven = false;
  const auto problem = [&](const std::string& text) { problems.push_back(text); };

  const auto run = kesto::testing::RunChild(
      kesto::testing::QuoteArgument(kesto::testing::BuiltProgramPath(L"KestoInstaller.exe")),
      [&](DWORD pid) {
        const HWND dialog = WaitForDialog(pid, {});
        if (!dialog) return problem("the dialog did not appear");
        if (WindowText(dialog) != kTitle) problem("dialog caption: " + Narrow(WindowText(dialog)));
        if (!kesto::testing::PaintNow(dialog) || !kesto::testing::PhotographWindow(dialog, pictures + L"\\installer-dialog.png")) {
          problem("the dialog could not be photographed");
        }
        const HWND install = GetDlgItem(dialog, IDOK);
        if (IsWindowEnabled(install)) problem("Install is enabled before the license is accepted");
        SendMessageW(GetDlgItem(dialog, kLicenseBox), BM_CLICK, 0, 0);
        if (!IsWindowEnabled(install)) problem("Install stays disabled after the license was accepted");
        SendMessageW(GetDlgItem(dialog, kDirectoryEdit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(directory.c_str()));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(install));

        // Wine's drive is open to its own user: the check asks, over the dialog.
        const HWND question = WaitForDialog(pid, {dialog});
        if (!question) return problem("the question about the directory did not appear");
        if (GetWindow(question, GW_OWNER) != dialog) problem("the question is not owned by the dialog");
        if (!kesto::testing::PaintNow(question) || !kesto::testing::PhotographWindow(question, pictures + L"\\installer-directory-question.png")) {
          problem("installer-directory-question.png could not be photographed");
        }
        if (BoxText(question).find(L"Do you want to install anyway?") == std::wstring::npos) {
          problem("question text: " + Narrow(BoxText(question)));
        }
        PostMessageW(question, WM_COMMAND, IDYES, 0);

        // The list read back from the new directory is Wine's made-up one, which lets its user
        // change the directory: the installer asks again.
        const HWND securing = WaitForDialog(pid, {dialog, question});
        if (!securing) return problem("the question about securing the directory did not appear");
        if (!kesto::testing::PaintNow(securing) || !kesto::testing::PhotographWindow(securing, pictures + L"\\installer-securing-question.png")) {
          problem("installer-securing-question.png could not be photographed");
        }
        if (BoxText(securing).find(L"Securing installation directory") == std::wstring::npos) {
          problem("securing question text: " + Narrow(BoxText(securing)));
        }
        // Beside the question, the installation's progress window: the files are next, nothing is written yet.
        const HWND progress = kesto::testing::WaitForProgressWindow(pid, 0);
        if (!progress) {
          problem("no progress window beside the securing question");
        } else {
          if (WindowText(progress) != kTitle) problem("progress caption: " + Narrow(WindowText(progress)));
          // It shows the run's step at its next refresh (a timer of 100 ms).
          if (!kesto::testing::WaitFor([&] { return WindowText(GetDlgItem(progress, 100)) == L"Writing files"; }, 5000)) {
            problem("progress step: " + Narrow(WindowText(GetDlgItem(progress, 100))));
          }
          // The question stands over it, both centred: raised for its picture, as a click on it does.
          SetWindowPos(progress, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
          if (!kesto::testing::PaintNow(progress) ||
              !kesto::testing::PhotographWindow(progress, pictures + L"\\installer-progress.png")) {
            problem("installer-progress.png could not be photographed");
          }
        }
        PostMessageW(securing, WM_COMMAND, IDYES, 0);

        const HWND completed = WaitForDialog(pid, {dialog, question, securing}, 120000);
        if (!completed) return problem("the completion box did not appear");
        if (!kesto::testing::PaintNow(completed) || !kesto::testing::PhotographWindow(completed, pictures + L"\\installer-completed.png")) {
          problem("installer-completed.png could not be photographed");
        }
        if (BoxText(completed) != L"Halvern Kesto-9.67-69 installation completed.") {
          problem("completion text: " + Narrow(BoxText(completed)));
        }
        if (IsWindow(dialog)) problem("the dialog is still open during the installation");
        if (kesto::testing::WaitForProgressWindow(pid, 0)) problem("the progress window stays open beside the completion box");
        PostMessageW(completed, WM_COMMAND, IDOK, 0);
        driven = true;
      },
      180000);
  if (!run.started) problem("the installer did not start");
  if (run.timedOut) problem("the installer did not end");

  FILE* file = _wfopen(resultFile.c_str(), L"wb");
  if (!file) return 1;
  std::fprintf(file, "%lu\n%s", static_cast<unsigned long>(run.exitCode), run.output.c_str());
  for (const std::string& p : problems) std::fprintf(file, "problem: %s\n", p.c_str());
  std::fclose(file);
  return driven ? 0 : 1;
}
