#pragma once

// File system redirection of a 32-bit process under WOW64, switched off for one scope: paths in
// the system directory then name the native one. Redirection is a per-thread setting. The one
// guard for it: deletions at the next restart and every file write use it.

#include <windows.h>

#include "support/last_error_keeper_win.h"
#include "support/no_copy.h"
#include "support/seam_ref.h"

namespace ZARoz {

// The calls behind the guard. Tests replace them: a 64-bit process (the one the tests run in) is
// never under WOW64.
// IsWow64Process on the current process, looked up at run time; false when unavailable.
bool IsProcessUnderWow64() noexcept;

class Wow64RedirectionCalls {
 public:
  virtual ~Wow64RedirectionCalls() = default;

  // IsWow64Process on the current process; false when unavailable.
  virtual bool IsUnderWow64() const;
  // Wow64DisableWow64FsRedirection / Wow64RevertWow64FsRedirection, looked up at run time; a
  // missing function fails with ERROR_CALL_NOT_IMPLEMENTED.
  virtual BOOL DisableWow64Redirection(void** oldValue) const;
  virtual BOOL RevertWow64Redirection(void* oldValue) const;

  static const Wow64RedirectionCalls& System();
};

class Wow64RedirectionOff : kesto::NoCopy {
 public:
  // Switches redirection off when wanted and the process runs under WOW64; a failure to do so
  // leaves it on. The guard lives in one block, inside the scope of the calls it was given; a
  // temporary seam does not compile (SeamRef).
  Wow64RedirectionOff(bool wanted, kesto::SeamRef<Wow64RedirectionCalls> calls) : m_calls(calls) {
    if (wanted && m_calls->IsUnderWow64()) m_off = m_calls->DisableWow64Redirection(&m_oldValue) != FALSE;
  }
  explicit Wow64RedirectionOff(kesto::SeamRef<Wow64RedirectionCalls> calls) : Wow64RedirectionOff(true, calls) {}
  // Switches it back; the thread's last error survives.
  ~Wow64RedirectionOff() {
    if (!m_off) return;
    kesto::LastErrorKeeper keep;
    m_calls->RevertWow64Redirection(m_oldValue);
  }

  bool Off() const noexcept { return m_off; }

 private:
  kesto::SeamRef<Wow64RedirectionCalls> m_calls;
  void* m_oldValue = nullptr;
  bool m_off = false;
};

}  // namespace ZARoz
