// Measures how soon a confirmed Cancel stops an interactive installation and undoes it: runs the
// installer with "-installDir=DIRECTORY -acceptEULA -interactive -force", answers its questions
// with Yes, waits until its progress window's bar reaches each share given (in thousandths),
// presses Cancel and Yes, and times from the Yes to the end of the process (the run's stop at its
// next checkpoint and the whole rollback). Prints one line per run; exit code 1 when a run did not
// end canceled (exit code 220) or the window did not come.
//
//   kesto-bench-stop INSTALLER DIRECTORY [PERMILLE...]      (default 250 500 750)

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kProgressProperty[] = L"HALVERN_INSTALL_PROGRESS";
constexpr int kBarId = 101;

struct Windows {
  DWORD processId;
  HWND progress = nullptr;
  std::vector<HWND> questions;
};

bool IsDialog(HWND window) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  return IsWindowVisible(window) && std::wstring(name) == L"#32770";
}

BOOL CALLBACK Sort(HWND window, LPARAM param) {
  auto& w = *reinterpret_cast<Windows*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != w.processId || !IsDialog(window)) return TRUE;
  if (GetPropW(window, kProgressProperty) != nullptr) {
    w.progress = window;
  } else {
    w.questions.push_back(window);
  }
  return TRUE;
}

Windows Find(DWORD processId) {
  Windows found{processId, nullptr, {}};
  EnumWindows(Sort, reinterpret_cast<LPARAM>(&found));
  return found;
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// One canceled run; false when it did not go as described above.
bool RunOnce(const std::wstring& installer, const std::wstring& directory, int permille) {
  std::wstring command = L"\"" + installer + L"\" \"-installDir=" + directory + L"\" -acceptEULA -interactive -force";
  // The installer's lines go nowhere: only the figures are printed.
  SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                                 nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  const DWORD error = GetLastError();
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    std::printf("the installer did not start (error %lu)\n", error);
    return false;
  }
  CloseHandle(process.hThread);
  const ULONGLONG deadline = GetTickCount64() + 300000;
  int reached = -1;
  bool canceled = false;
  LARGE_INTEGER yes{};
  while (WaitForSingleObject(process.hProcess, 2) == WAIT_TIMEOUT && GetTickCount64() < deadline) {
    const Windows windows = Find(process.dwProcessId);
    if (canceled || windows.progress == nullptr) continue;
    // Questions of the run before the files (none with -force, as a rule): Yes.
    for (const HWND question : windows.questions) PostMessageW(question, WM_COMMAND, IDYES, 0);
    if (!windows.questions.empty()) continue;
    reached = static_cast<int>(SendDlgItemMessageW(windows.progress, kBarId, PBM_GETPOS, 0, 0));
    if (reached < permille) continue;
    PostMessageW(windows.progress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    // The question Cancel asks: a dialog of the window's thread; the run waits while it is open.
    HWND confirm = nullptr;
    while (confirm == nullptr && GetTickCount64() < deadline &&
           WaitForSingleObject(process.hProcess, 2) == WAIT_TIMEOUT) {
      const Windows now = Find(process.dwProcessId);
      for (const HWND question : now.questions) {
        if (GetWindow(question, GW_OWNER) == windows.progress) confirm = question;
      }
    }
    if (confirm == nullptr) break;
    QueryPerformanceCounter(&yes);
    PostMessageW(confirm, WM_COMMAND, IDYES, 0);
    canceled = true;
  }
  LARGE_INTEGER end;
  QueryPerformanceCounter(&end);
  DWORD exitCode = 0;
  const bool ended = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  if (!canceled || !ended || exitCode != 220) {
    std::printf("  cancel at %5.1f %%: the run did not end canceled (canceled %d, ended %d, exit code %lu)\n",
                permille / 10.0, canceled, ended, exitCode);
    return false;
  }
  std::printf("  cancel at %5.1f %% (bar at %5.1f %%): stopped and rolled back %8.1f ms after Yes\n", permille / 10.0,
              reached / 10.0, Milliseconds(yes, end));
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::printf("usage: kesto-bench-stop INSTALLER DIRECTORY [PERMILLE...]\n");
    return 2;
  }
  std::vector<int> points;
  for (int i = 3; i < argc; ++i) points.push_back(_wtoi(argv[i]));
  if (points.empty()) points = {250, 500, 750};
  bool all = true;
  for (const int permille : points) all = RunOnce(argv[1], argv[2], permille) && all;
  return all ? 0 : 1;
}
