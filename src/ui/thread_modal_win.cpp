/*
 * Disables the visible, enabled top-level windows of the current thread on construction and
 * enables those same windows on destruction.
 */
#include "ui/thread_modal_win.h"

#include "support/last_error_keeper_win.h"

namespace kesto {
namespace {

struct Collect {
  HWND owner;
  std::vector<HWND>* windows;
};

BOOL CALLBACK CollectEnabled(HWND window, LPARAM param) {
  const auto* collect = reinterpret_cast<Collect*>(param);
  // Windows that are already disabled are not recorded, so the destructor does not enable them by
  // mistake. The owner is compared by its root, as the enumeration yields top-level windows.
  if (window != collect->owner && IsWindowVisible(window) && IsWindowEnabled(window)) {
    collect->windows->push_back(window);
  }
  return TRUE;
}

}  // namespace

ThreadModalCoordinator::ThreadModalCoordinator(HWND owner) {
  LastErrorKeeper keep;
  Collect collect{owner ? GetAncestor(owner, GA_ROOT) : nullptr, &m_disabled};
  EnumThreadWindows(GetCurrentThreadId(), CollectEnabled, reinterpret_cast<LPARAM>(&collect));
  for (const HWND window : m_disabled) EnableWindow(window, FALSE);
}

ThreadModalCoordinator::~ThreadModalCoordinator() {
  LastErrorKeeper keep;
  for (auto it = m_disabled.rbegin(); it != m_disabled.rend(); ++it) {
    // A window may have been destroyed while the dialog was open.
    if (IsWindow(*it)) EnableWindow(*it, TRUE);
  }
}

}  // namespace kesto
