#pragma once

#include <windows.h>

namespace kesto {

// Saves the thread's last-error value and puts it back when the scope ends, so that clean-up and
// diagnostics do not change the error a caller is about to read.
class LastErrorKeeper {
 public:
  LastErrorKeeper() noexcept : m_error(GetLastError()) {}
  ~LastErrorKeeper() { SetLastError(m_error); }
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

 private:
  DWORD m_error;
};

}  // namespace kesto
