/*
 * Supplies the real system calls behind the redirection guard, looking each up in kernel32 at run
 * time. The guard asks IsUnderWow64 first, then disables redirection and later passes the saved
 * old value back to the revert call.
 */
#include "support/wow64_redirection_win.h"

#include "support/dll_loader_win.h"

namespace ZARoz {
namespace {

// Adds nothing, since the base class's virtual methods already reach the system.
class SystemWow64RedirectionCalls final : public Wow64RedirectionCalls {};

}  // namespace

bool IsProcessUnderWow64() noexcept {
  const auto isWow64Process = TryLookUp<DelayLoadKernel32Dll>(&Kernel32Dll::IsWow64Process);
  BOOL underWow64 = FALSE;
  if (isWow64Process == nullptr || !isWow64Process(GetCurrentProcess(), &underWow64)) return false;
  return underWow64 != FALSE;
}

bool Wow64RedirectionCalls::IsUnderWow64() const { return IsProcessUnderWow64(); }

BOOL Wow64RedirectionCalls::DisableWow64Redirection(void** oldValue) const {
  const auto disable = TryLookUp<DelayLoadKernel32Dll>(&Kernel32Dll::Wow64DisableWow64FsRedirection);
  if (disable == nullptr) {
    // Gives the caller a reason in the last-error value, just as a failing system call would.
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  return disable(oldValue);
}

BOOL Wow64RedirectionCalls::RevertWow64Redirection(void* oldValue) const {
  const auto revert = TryLookUp<DelayLoadKernel32Dll>(&Kernel32Dll::Wow64RevertWow64FsRedirection);
  if (revert == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  return revert(oldValue);
}

const Wow64RedirectionCalls& Wow64RedirectionCalls::System() {
  static const SystemWow64RedirectionCalls calls;
  return calls;
}

}  // namespace ZARoz
