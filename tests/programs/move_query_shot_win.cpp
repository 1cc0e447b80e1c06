// Shows the question about a file the uninstaller could not move and photographs it as a user sees
// it, into the folder given: movequery-0.png (no process uses the file), movequery-1.png (one) and
// movequery-12.png (twelve: the list scrolls). The processes come from a fake Restart Manager.
// Run inside a Wine virtual desktop ("explorer /desktop=...") so that the window gets its frame and
// title bar. Exit code 0 when every picture was written, 1 when one was not, 2 for a wrong command
// line, 3 when the dialog did not appear.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/dialog_driver_win.h"
#include "common/restart_manager_fake_win.h"
#include "common/virtual_desktop_win.h"
#include "installer/installer_state.h"
#include "upgrade/move_query_dialog_win.h"

namespace {

std::vector<kesto::testing::FakeProcess> Processes(std::size_t count) {
  static const char16_t* const kNames[] = {u"Kesto",          u"Windows Explorer", u"Kesto Render Service",
                                           u"Notepad",        u"Backup Agent",     u"Kesto",
                                           u"Search Indexer", u"Antivirus Scanner", u"Kesto Updater",
                                           u"Command Prompt", u"Photo Viewer",     u"Sync Client"};
  std::vector<kesto::testing::FakeProcess> processes;
  for (std::size_t i = 0; i < count; ++i) {
    processes.push_back({static_cast<DWORD>(1200 + 532 * i), kNames[i % 12]});
  }
  return processes;
}

int Shoot(const std::wstring& folder, std::size_t count) {
  kesto::testing::FakeRestartManager rm;
  rm.processes = Processes(count);
  const auto block = kesto::testing::MoveQueryBlock(
      ERROR_SHARING_VIOLATION, u"C:\\Program Files\\Halvern Kesto-9.67\\KestoCore.dll");
  kesto::MoveQueryDialog dialog(block.data(), rm);

  std::atomic<int> status{3};
  const DWORD uiThread = GetCurrentThreadId();
  std::thread driver([&] {
    const HWND window = kesto::testing::WaitForDialog(uiThread, {}, 20000);
    if (window == nullptr) return;
    const std::wstring name = L"movequery-" + std::to_wstring(count) + L".png";
    status = kesto::testing::PaintNow(window) && kesto::testing::PhotographWindow(window, folder + L"\\" + name) ? 0 : 1;
    kesto::testing::Click(window, IDCANCEL);
  });
  dialog.Show();
  driver.join();
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::wstring folder = argv[1];
  // The caption the installer gives it: "Halvern Kesto 9.67-69 Installer".
  kesto::InstallerState::Get().InitializeProduct(u"9.67-69");
  int status = 0;
  for (const std::size_t count : {0u, 1u, 12u}) {
    const int shot = Shoot(folder, count);
    if (shot > status) status = shot;
  }
  return status;
}
