#pragma once

// The progress window of an interactive installation: the step in words, a bar driven by the
// payload bytes written, and Cancel. It runs on a thread of its own, so that it answers while the
// installation's thread waits (for the uninstaller, a file, the event source). Cancel asks once
// whether to cancel; while it asks, the installation waits at its next checkpoint, and after Yes
// the next checkpoint stops the run.
//
// The window is a dialog without owner, as the installer's message boxes have none at this stage;
// it carries the window property kProgressWindowProperty, by which it is told from the questions
// of the run.

#include <windows.h>

#include <atomic>
#include <functional>
#include <string_view>

#include "ui/install_progress.h"
#include "support/nc_string.h"
#include "support/scoped_handle_win.h"

namespace kesto {

inline constexpr wchar_t kProgressWindowProperty[] = L"HALVERN_INSTALL_PROGRESS";

// Control ids of the window.
namespace progress_id {
inline constexpr int kStep = 100;
inline constexpr int kBar = 101;
inline constexpr int kPercent = 102;
inline constexpr int kCancel = IDCANCEL;
}  // namespace progress_id

class ProgressWindow final : public InstallProgress {
 public:
  // Shows the window (title: the installer's title) and returns once it is there. A window that
  // cannot be shown is no failure of the installation: the run goes on without it (Window() is
  // null and Cancel never comes). endRun: what a checkpoint does after a confirmed Cancel; it must
  // raise.
  ProgressWindow(std::u16string_view title, std::function<void()> endRun);
  // Closes the window, also while its question is open (answered No).
  ~ProgressWindow() override;
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // The last checkpoint, then the window goes: after it, Cancel is no longer offered.
  void Finish();

  void EnterStep(InstallStep step) override;
  void Advance(std::uint64_t done, std::uint64_t total) override;
  void Checkpoint() override;
  bool CancelRequested() const override { return m_canceled.load(); }
  void SetCancelAction(std::function<void()> action) override;

  HWND Window() const noexcept { return m_window.load(); }

 private:
  class Dialog;
  static DWORD WINAPI ThreadMain(void* self) noexcept;
  void Close() noexcept;
  // The window's side of Cancel: false when the window is closing and asks nothing.
  bool BeginQuestion();
  void EndQuestion(bool confirmed);

  const ncstring m_title;
  const std::function<void()> m_endRun;
  CRITICAL_SECTION m_lock;
  // Set while no question is open: checkpoints wait for it.
  UniqueHandle m_noQuestion;
  UniqueHandle m_shown;
  UniqueHandle m_thread;
  std::function<void()> m_cancelAction;  // under m_lock
  bool m_closing = false;                // under m_lock
  std::atomic<bool> m_canceled{false};
  std::atomic<HWND> m_window{nullptr};
  std::atomic<int> m_step{static_cast<int>(InstallStep::kPreparing)};
  std::atomic<int> m_permille{0};
};

// Ends every visible dialog of the thread as Cancel would (WM_COMMAND IDCANCEL), but the progress
// window: the question a run waits for when the user cancels it.
void CancelDialogsOfThread(DWORD threadId);

}  // namespace kesto
