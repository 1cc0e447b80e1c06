/*
 * Forwards the registry guard's operations to Windows and wraps transaction, mutex and wait calls
 * in objects that report errors through Fail. The transaction functions are looked up at run time,
 * so their absence becomes an ordinary error result. Whether transactions are usable combines a
 * lookup made once with a process-wide flag that later failures can set. The call objects take the
 * calls as a parameter, so the same logic runs on replaced ones.
 */
#include "support/kernel_objects_win.h"

#include <atomic>

#include "support/dll_loader_win.h"
#include "support/last_error_keeper_win.h"
#include "support/nc_string.h"
#include "support/win_text_win.h"
#include "support/windows_6_win.h"

namespace ZARoz {
namespace {

// Overrides nothing: the base class's own bodies are the system calls.
class SystemRegGuardCalls final : public RegGuardCalls {};

// Once a transacted open was found unimplemented, for the whole process: every seam built on the
// system's calls (the registry guard's, the deletions', the file writes') sees it.
std::atomic<bool> g_transactedRegistryMissing{false};

}  // namespace

DWORD RegGuardCalls::TickCount() const { return GetTickCount(); }

bool RegGuardCalls::IsWindows6OrLater() const { return ZARoz::IsWindows6OrLater(); }

bool RegGuardCalls::HasTransactedRegistry() const {
  // The lookup result is fixed at the first call, while the flag is read on each call because it
  // may be set later. The flag is never cleared, so the answer can go from true to false but not
  // back.
  static const bool resolved = [] {
    if (!ZARoz::IsWindows6OrLater()) return false;
    // Failed lookups may change the thread's last error; the keeper restores it for the caller.
    kesto::LastErrorKeeper keep;
    KtmW32Dll& ktm = DelayLoadKtmW32Dll::Get().dll;
    Advapi32Dll& advapi = DelayLoadAdvapi32Dll::Get().dll;
    return ktm.CreateTransaction.TryGet() != nullptr && ktm.CommitTransaction.TryGet() != nullptr &&
           advapi.RegOpenKeyTransactedW.TryGet() != nullptr;
  }();
  return resolved && !g_transactedRegistryMissing.load();
}

void RegGuardCalls::NoteTransactedRegistryMissing() const { g_transactedRegistryMissing.store(true); }

HANDLE RegGuardCalls::CreateTransaction() const {
  auto create = DelayLoadKtmW32Dll::Get().dll.CreateTransaction.TryGet();
  if (create == nullptr) {
    // A missing function looks like a failed call, with a last error to read, so callers need just
    // one check.
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
  }
  return create(nullptr, nullptr, 0, 0, 0, 0, nullptr);
}

BOOL RegGuardCalls::CommitTransaction(HANDLE transaction) const {
  auto commit = DelayLoadKtmW32Dll::Get().dll.CommitTransaction.TryGet();
  if (commit == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  return commit(transaction);
}

HANDLE RegGuardCalls::CreateOwnedMutex(LPCWSTR name) const { return CreateMutexW(nullptr, TRUE, name); }

DWORD RegGuardCalls::Wait(HANDLE handle, DWORD timeoutMs) const {
  return WaitForSingleObjectEx(handle, timeoutMs, FALSE);
}

BOOL RegGuardCalls::ReleaseMutex(HANDLE mutex) const { return ::ReleaseMutex(mutex); }

const RegistryCalls& RegGuardCalls::Registry() const { return RegistryCalls::System(); }

const RegGuardCalls& RegGuardCalls::System() {
  static const SystemRegGuardCalls calls;
  return calls;
}

CTransactionCreate::CTransactionCreate(const RegGuardCalls& calls) {
  if (!calls.IsWindows6OrLater()) {
    Fail<TransactionException>(ERROR_NOT_SUPPORTED, u"CreateTransaction()");
    return;
  }
  const HANDLE transaction = calls.CreateTransaction();
  // Failure is INVALID_HANDLE_VALUE here, whereas CreateMutexW below reports it with null.
  if (transaction == INVALID_HANDLE_VALUE) {
    Fail<TransactionException>(GetLastError(), u"CreateTransaction()");
    return;
  }
  SetHandle(transaction);
}

CTransactionCommit::CTransactionCommit(HANDLE transaction, const RegGuardCalls& calls) {
  if (!calls.IsWindows6OrLater()) {
    Fail<TransactionException>(ERROR_NOT_SUPPORTED, u"CommitTransaction()");
    return;
  }
  if (!calls.CommitTransaction(transaction)) {
    Fail<TransactionException>(GetLastError(), u"CommitTransaction()");
    return;
  }
  // Owning the handle here would close it a second time, because this holder's count is separate
  // from that of the caller's holder.
  SetHandle(transaction, /*owns=*/false);
}

CMutexCreate::CMutexCreate(std::u16string_view name, const RegGuardCalls& calls) {
  const kesto::ncstring copy(name);
  // A successful creation is told from an opening by the last error alone, so a stale
  // ERROR_ALREADY_EXISTS must be cleared first.
  SetLastError(ERROR_SUCCESS);
  const HANDLE mutex = calls.CreateOwnedMutex(kesto::WinText(copy));
  if (mutex == nullptr) {
    Fail<MutexException>(GetLastError(), u"CreateMutexW()");
    return;
  }
  // Read before SetHandle, whose allocation could disturb the last error. For an existing mutex
  // Windows ignores the request for initial ownership, so after kOpened the caller must still
  // wait.
  m_state = GetLastError() == ERROR_ALREADY_EXISTS ? kOpened : kCreated;
  SetHandle(mutex);
}

CWait::CWait(HANDLE handle, DWORD timeoutMs, const RegGuardCalls& calls) {
  m_result = calls.Wait(handle, timeoutMs);
  // A time-out or an abandoned mutex is not a failure here; the caller must look at Result().
  if (m_result == WAIT_FAILED) Fail<WaitException>(GetLastError(), u"WaitForSingleObjectEx()");
}

}  // namespace ZARoz
