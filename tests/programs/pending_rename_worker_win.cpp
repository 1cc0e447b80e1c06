// pending_rename_worker FOLDER TAG COUNT: creates FOLDER\TAG-<i>.txt for i below COUNT, schedules
// each for deletion at the next restart and cancels every even-numbered one right after it was
// scheduled. Several run at once to show that no process loses another's changes of the list.
// Exit code 0 when every call succeeded, 1 otherwise, 2 on bad arguments.
#include <windows.h>

#include <cwchar>
#include <string>

#include "support/delete_on_reboot_win.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const std::wstring folder = argv[1], tag = argv[2];
  const unsigned long count = std::wcstoul(argv[3], nullptr, 10);
  bool ok = true;
  for (unsigned long i = 0; i < count; ++i) {
    const std::wstring file = folder + L"\\" + tag + L"-" + std::to_wstring(i) + L".txt";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(handle);
    const std::u16string path(file.begin(), file.end());
    ok = ZARoz::ScheduleDeleteOnReboot(path) && ok;
    if (i % 2 == 0) ok = ZARoz::CancelDeleteOnReboot(path) && ok;
  }
  return ok ? 0 : 1;
}
