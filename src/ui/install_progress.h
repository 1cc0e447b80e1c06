#pragma once

// InstallProgress: what an interactive installation shows while it works (the step, how much of
// the payload is written) and the user's Cancel. The run asks it at its checkpoints whether to
// stop; a confirmed Cancel stops the run there, and the operations already done roll back.

#include <cstdint>
#include <functional>

namespace kesto {

enum class InstallStep : std::uint8_t {
  kPreparing,
  kRemovingExisting,
  kWritingFiles,
  kRegistering,
  kCanceling,
};

class InstallProgress {
 public:
  virtual ~InstallProgress() = default;

  virtual void EnterStep(InstallStep step) = 0;
  // The payload's decoded bytes so far, of its stated size; a checkpoint as well.
  virtual void Advance(std::uint64_t done, std::uint64_t total) = 0;
  // Where the run may stop. Waits while the user is asked whether to cancel; after a confirmed
  // Cancel ends the run as its owner decided (the installer: "Canceled by user", exit code 220).
  virtual void Checkpoint() = 0;
  // Whether the user confirmed Cancel; does not wait.
  virtual bool CancelRequested() const = 0;
  // What else a confirmed Cancel does at once (on the window's thread), such as closing a question
  // the run is waiting for; empty for nothing.
  virtual void SetCancelAction(std::function<void()> action) = 0;
};

// Sets the cancel action of a progress (none: nothing) for the object's lifetime.
class ScopedCancelAction {
 public:
  ScopedCancelAction(InstallProgress* progress, std::function<void()> action) : m_progress(progress) {
    if (m_progress != nullptr) m_progress->SetCancelAction(std::move(action));
  }
  ~ScopedCancelAction() {
    if (m_progress != nullptr) m_progress->SetCancelAction(nullptr);
  }
  ScopedCancelAction(const ScopedCancelAction&) = delete;
  ScopedCancelAction& operator=(const ScopedCancelAction&) = delete;

 private:
  InstallProgress* m_progress;
};

}  // namespace kesto
