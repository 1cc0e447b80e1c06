#pragma once

// The system calls of the guarded registry modification (RegGuardCalls), and the kernel-object call
// objects built on them: creating and committing a kernel transaction, creating a named mutex,
// waiting for an object.

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "support/base_exception.h"
#include "support/call_object.h"
#include "support/handle_win.h"
#include "support/registry_win.h"

namespace ZARoz {

inline constexpr DWORD kErrorTransactionNotActive = 6701;       // ERROR_TRANSACTION_NOT_ACTIVE
inline constexpr DWORD kErrorTransactionAlreadyAborted = 6704;  // ERROR_TRANSACTION_ALREADY_ABORTED

// The calls of the registry guard (CRegSafeModify). Tests replace single calls: the clock, the
// Windows version answer, whether transacted registry access exists, transactions (which the test
// platform only pretends to have), and the registry calls behind the registry objects.
class RegGuardCalls {
 public:
  virtual ~RegGuardCalls() = default;

  // GetTickCount.
  virtual DWORD TickCount() const;
  virtual bool IsWindows6OrLater() const;
  // Whether a kernel transaction can really guard registry changes: Windows 6.0 or later,
  // CreateTransaction and CommitTransaction in "KtmW32.dll", RegOpenKeyTransactedW in
  // "Advapi32.dll", and no transacted open found unimplemented since. Asked once per process.
  virtual bool HasTransactedRegistry() const;
  // Called when a transacted open failed with ERROR_CALL_NOT_IMPLEMENTED: from then on the
  // process guards registry changes with the guard mutex.
  virtual void NoteTransactedRegistryMissing() const;
  // CreateTransaction without time-out or description; INVALID_HANDLE_VALUE with the thread's last
  // error on failure.
  virtual HANDLE CreateTransaction() const;
  virtual BOOL CommitTransaction(HANDLE transaction) const;
  // CreateMutexW, initially owned.
  virtual HANDLE CreateOwnedMutex(LPCWSTR name) const;
  // WaitForSingleObjectEx, not alertable.
  virtual DWORD Wait(HANDLE handle, DWORD timeoutMs) const;
  virtual BOOL ReleaseMutex(HANDLE mutex) const;
  // The calls of the registry objects.
  virtual const RegistryCalls& Registry() const;

  static const RegGuardCalls& System();

};

// CreateTransaction(null, null, 0, 0, 0, 0, null). Raises TransactionException
// "CreateTransaction()"; before Windows 6.0 no call is made and the code is 50.
class CTransactionCreate : public CHandle {
 public:
  explicit CTransactionCreate(const RegGuardCalls& calls = RegGuardCalls::System());
};

// CommitTransaction. Raises TransactionException "CommitTransaction()"; before Windows 6.0 no call
// is made and the code is 50. Holds the committed transaction's handle without owning it: the
// caller's holder closes it.
class CTransactionCommit : public CHandle {
 public:
  explicit CTransactionCommit(HANDLE transaction, const RegGuardCalls& calls = RegGuardCalls::System());
};

// CreateMutexW(null, initially owned, name). Raises MutexException "CreateMutexW()".
class CMutexCreate : public CHandle {
 public:
  enum MutexState : std::uint32_t {
    kCreated = 1,  // this thread owns the new mutex
    kOpened = 2,   // the mutex existed (ERROR_ALREADY_EXISTS): not owned yet
  };
  CMutexCreate(std::u16string_view name, const RegGuardCalls& calls = RegGuardCalls::System());
  MutexState State() const noexcept { return m_state; }

 private:
  MutexState m_state = kCreated;
};

// WaitForSingleObjectEx(handle, time-out, FALSE). Raises WaitException "WaitForSingleObjectEx()"
// on WAIT_FAILED; otherwise Result() is the wait's result.
class CWait : public CWinApiBase<true> {
 public:
  CWait(HANDLE handle, DWORD timeoutMs, const RegGuardCalls& calls = RegGuardCalls::System());
  DWORD Result() const noexcept { return m_result; }

 private:
  DWORD m_result = WAIT_FAILED;
};

}  // namespace ZARoz
