#pragma once

// A job object around a child process: every process the child starts (a successor it hands its
// work to) joins the job, so that the end of the last of them can be seen although only the first
// one's handle is known.

#include <windows.h>

#include <optional>

#include "support/scoped_handle_win.h"

namespace kesto {

class ProcessJob {
 public:
  // An unnamed job that does not end its processes when it is closed. Without a job (the system
  // refused one) the object is empty and Assign fails.
  ProcessJob();

  explicit operator bool() const noexcept { return static_cast<bool>(m_job); }

  // AssignProcessToJobObject: false with the thread's last error when the process cannot join (a
  // process in a job that allows no nested one, before Windows 8).
  bool Assign(HANDLE process) const;

  // The number of processes of the job that still run; nothing when it cannot be read.
  std::optional<DWORD> ActiveProcesses() const;

 private:
  UniqueHandle m_job;
};

}  // namespace kesto
