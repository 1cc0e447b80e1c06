#pragma once

#include <windows.h>

#include <vector>

namespace kesto {

// While a modal dialog of the thread is open, the thread's other top-level windows are disabled
// (the dialog's owner is disabled by the dialog itself); afterwards they are enabled again.
class ThreadModalCoordinator {
 public:
  explicit ThreadModalCoordinator(HWND owner);
  ~ThreadModalCoordinator();
  ThreadModalCoordinator(const ThreadModalCoordinator&) = delete;
  ThreadModalCoordinator& operator=(const ThreadModalCoordinator&) = delete;

 private:
  std::vector<HWND> m_disabled;
};

}  // namespace kesto
