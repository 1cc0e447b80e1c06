#pragma once

// Process-wide, counted enabling of token privileges. One object per privilege name; acquire
// enables the privilege (counting nested holders), the last release disables it again. All
// objects share one critical section, so acquire and release are safe from any thread.

#include <windows.h>

#include <cstdint>

#include "support/nc_string.h"
#include "support/no_copy.h"

namespace kesto {

class ProcessPrivilege : NoCopy {
 public:
  enum State : std::uint32_t {
    kNotExamined = 0,
    kFailed = 1,    // not available to this process
    kDisabled = 2,  // present but not enabled
    kEnabled = 3,
  };

  explicit ProcessPrivilege(const char16_t* name) noexcept : m_name(name) {}

  // True when the privilege is enabled for the process; otherwise false with the reason in the
  // thread's last-error value (1314 for a privilege the token does not have).
  bool Acquire();
  // Ends one hold; the last one disables the privilege.
  void Release();

  const char16_t* Name() const noexcept { return m_name; }
  State GetState() const;
  std::uint32_t HoldCount() const;
  // In the failed state: the call that failed (empty when the token lacks the privilege) and
  // its error code.
  ncstring FailedCall() const;
  DWORD FailedError() const;

 private:
  void Examine(HANDLE token);

  const char16_t* m_name;
  State m_state = kNotExamined;
  const char16_t* m_failedCall = u"";
  DWORD m_error = 0;
  LUID m_luid{};
  std::uint32_t m_holds = 0;
};

// The privileges the program defines (created at program start).
ProcessPrivilege& SeSecurityPrivilege();
ProcessPrivilege& SeBackupPrivilege();
ProcessPrivilege& SeRestorePrivilege();
ProcessPrivilege& SeTakeOwnershipPrivilege();
ProcessPrivilege& SeTcbPrivilege();
ProcessPrivilege& SeShutdownPrivilege();
ProcessPrivilege& SeDebugPrivilege();
ProcessPrivilege& SeCreateGlobalPrivilege();
ProcessPrivilege& SeCreateSymbolicLinkPrivilege();

// Holds a privilege for a scope: Enable acquires it once, the destructor releases it if held.
class ProcessPrivilegeHolder : NoCopy {
 public:
  explicit ProcessPrivilegeHolder(ProcessPrivilege& privilege) noexcept : m_privilege(privilege) {}
  ~ProcessPrivilegeHolder();

  bool Enable();
  bool Held() const noexcept { return m_held; }

 private:
  ProcessPrivilege& m_privilege;
  bool m_held = false;
};

}  // namespace kesto
