#pragma once

// File system redirection of a 32-bit process under WOW64, switched off for one scope: paths in
// the system directory then name the native one. Redirection is a per-thread setting.

#include "support/kernel_objects_win.h"
#include "support/last_error_keeper_win.h"
#include "support/no_copy.h"

namespace ZARoz {

class Wow64RedirectionOff : kesto::NoCopy {
 public:
  // Switches redirection off when wanted and the process runs under WOW64; a failure to do so
  // leaves it on.
  Wow64RedirectionOff(bool wanted, const SafeModifyCalls& calls) : m_calls(calls) {
    if (wanted && m_calls.IsUnderWow64()) m_off = m_calls.DisableWow64Redirection(&m_oldValue) != FALSE;
  }
  explicit Wow64RedirectionOff(const SafeModifyCalls& calls) : Wow64RedirectionOff(true, calls) {}
  // Switches it back; the thread's last error survives.
  ~Wow64RedirectionOff() {
    if (!m_off) return;
    kesto::LastErrorKeeper keep;
    m_calls.RevertWow64Redirection(m_oldValue);
  }

  bool Off() const noexcept { return m_off; }

 private:
  const SafeModifyCalls& m_calls;
  void* m_oldValue = nullptr;
  bool m_off = false;
};

}  // namespace ZARoz
