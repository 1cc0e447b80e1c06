#include "support/kernel_objects_win.h"

#include "support/dll_loader_win.h"
#include "support/last_error_keeper_win.h"
#include "support/nc_string.h"
#include "support/win_text_win.h"
#include "support/windows_6_win.h"

namespace ZARoz {
namespace {

class SystemSafeModifyCalls final : public SafeModifyCalls {};

template <class Fn>
Fn Kernel32Function(const char* name) {
  kesto::LastErrorKeeper keep;
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel == nullptr ? nullptr : reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

}  // namespace

DWORD SafeModifyCalls::TickCount() const { return GetTickCount(); }

bool SafeModifyCalls::IsWindows6OrLater() const { return ZARoz::IsWindows6OrLater(); }

bool SafeModifyCalls::HasTransactedRegistry() const {
  static const bool resolved = [] {
    if (!ZARoz::IsWindows6OrLater()) return false;
    kesto::LastErrorKeeper keep;
    KtmW32Dll& ktm = DelayLoadKtmW32Dll::Get().dll;
    Advapi32Dll& advapi = DelayLoadAdvapi32Dll::Get().dll;
    return ktm.CreateTransaction.TryGet() != nullptr && ktm.CommitTransaction.TryGet() != nullptr &&
           advapi.RegOpenKeyTransactedW.TryGet() != nullptr;
  }();
  return resolved && !m_transactedRegistryMissing.load();
}

void SafeModifyCalls::NoteTransactedRegistryMissing() const { m_transactedRegistryMissing.store(true); }

HANDLE SafeModifyCalls::CreateTransaction() const {
  auto create = DelayLoadKtmW32Dll::Get().dll.CreateTransaction.TryGet();
  if (create == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
  }
  return create(nullptr, nullptr, 0, 0, 0, 0, nullptr);
}

BOOL SafeModifyCalls::CommitTransaction(HANDLE transaction) const {
  auto commit = DelayLoadKtmW32Dll::Get().dll.CommitTransaction.TryGet();
  if (commit == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  return commit(transaction);
}

HANDLE SafeModifyCalls::CreateOwnedMutex(LPCWSTR name) const { return CreateMutexW(nullptr, TRUE, name); }

DWORD SafeModifyCalls::Wait(HANDLE handle, DWORD timeoutMs) const {
  return WaitForSingleObjectEx(handle, timeoutMs, FALSE);
}

BOOL SafeModifyCalls::ReleaseMutex(HANDLE mutex) const { return ::ReleaseMutex(mutex); }

bool SafeModifyCalls::IsUnderWow64() const { return Registry().IsUnderWow64(); }

BOOL SafeModifyCalls::DisableWow64Redirection(void** oldValue) const {
  using Fn = BOOL(WINAPI*)(PVOID*);
  static const Fn disable = Kernel32Function<Fn>("Wow64DisableWow64FsRedirection");
  if (disable == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  return disable(oldValue);
}

BOOL SafeModifyCalls::RevertWow64Redirection(void* oldValue) const {
  using Fn = BOOL(WINAPI*)(PVOID);
  static const Fn revert = Kernel32Function<Fn>("Wow64RevertWow64FsRedirection");
  if (revert == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  return revert(oldValue);
}

BOOL SafeModifyCalls::RemoveFile(LPCWSTR path) const { return DeleteFileW(path); }

BOOL SafeModifyCalls::RenameFile(LPCWSTR from, LPCWSTR to, DWORD flags) const { return MoveFileExW(from, to, flags); }

BOOL SafeModifyCalls::MoveFileDelayUntilReboot(LPCWSTR path) const {
  return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

const RegistryCalls& SafeModifyCalls::Registry() const { return RegistryCalls::System(); }

const SafeModifyCalls& SafeModifyCalls::System() {
  static const SystemSafeModifyCalls calls;
  return calls;
}

CTransactionCreate::CTransactionCreate(const SafeModifyCalls& calls) {
  if (!calls.IsWindows6OrLater()) {
    Fail<TransactionException>(ERROR_NOT_SUPPORTED, u"CreateTransaction()");
    return;
  }
  const HANDLE transaction = calls.CreateTransaction();
  if (transaction == INVALID_HANDLE_VALUE) {
    Fail<TransactionException>(GetLastError(), u"CreateTransaction()");
    return;
  }
  SetHandle(transaction);
}

CTransactionCommit::CTransactionCommit(HANDLE transaction, const SafeModifyCalls& calls) {
  if (!calls.IsWindows6OrLater()) {
    Fail<TransactionException>(ERROR_NOT_SUPPORTED, u"CommitTransaction()");
    return;
  }
  if (!calls.CommitTransaction(transaction)) {
    Fail<TransactionException>(GetLastError(), u"CommitTransaction()");
    return;
  }
  SetHandle(transaction, /*owns=*/false);
}

CMutexCreate::CMutexCreate(std::u16string_view name, const SafeModifyCalls& calls) {
  const kesto::ncstring copy(name);
  SetLastError(ERROR_SUCCESS);
  const HANDLE mutex = calls.CreateOwnedMutex(kesto::WinText(copy));
  if (mutex == nullptr) {
    Fail<MutexException>(GetLastError(), u"CreateMutexW()");
    return;
  }
  m_state = GetLastError() == ERROR_ALREADY_EXISTS ? kOpened : kCreated;
  SetHandle(mutex);
}

CWait::CWait(HANDLE handle, DWORD timeoutMs, const SafeModifyCalls& calls) {
  m_result = calls.Wait(handle, timeoutMs);
  if (m_result == WAIT_FAILED) Fail<WaitException>(GetLastError(), u"WaitForSingleObjectEx()");
}

}  // namespace ZARoz
