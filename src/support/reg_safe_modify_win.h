#pragma once

// CRegSafeModify: a read-modify-write of one registry value that several processes may change at
// the same time. It is serialised by a kernel transaction where transacted registry access really
// exists, and otherwise (Windows before 6.0, or a system that offers transactions without the
// transacted registry open) by a named guard mutex held from before the key is opened until after
// the value is written. A subclass names the key and the value and changes the value in memory.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/base_exception.h"
#include "support/handle_win.h"
#include "support/kernel_objects_win.h"
#include "support/nc_string.h"
#include "support/ncvector.h"
#include "support/no_copy.h"
#include "support/seam_ref.h"

namespace ZARoz {

// The guard name of a key path and value name: "Halvern-ZARoz-CRegSafeModify-Guard-" and the
// SHA-1 digest of both, hashed as given on Windows 6.0 and later and in their canonical forms
// before.
ncstring ComputeGuardName(std::u16string_view keyPath, std::u16string_view valueName, bool windows6OrLater);

// A guard mutex this thread may own; released (the thread's last error kept) and closed when the
// holder ends or is reset. A holder of one block: a temporary seam does not compile (SeamRef).
class GuardMutexHold : kesto::NoCopy {
 public:
  explicit GuardMutexHold(kesto::SeamRef<RegGuardCalls> calls) : m_calls(calls) {}
  ~GuardMutexHold() { Reset(); }
  void Reset() noexcept;
  bool Owned() const noexcept { return m_owned; }

 private:
  template <class>
  friend class CRegSafeModify;
  kesto::SeamRef<RegGuardCalls> m_calls;
  std::optional<CHandle> m_mutex;
  bool m_owned = false;
};

template <class Value>
class CRegSafeModify : kesto::NoCopy {
 public:
  // Reads the value (a missing value is an empty list), lets ModifyValue change it, and writes it
  // back only when it changed (an empty list deletes the value). Under a transaction, an attempt
  // that collides with another writer (6701 from a registry call, 6704 from the commit) is
  // repeated as CheckRetry allows. Returns whether the value was changed. Raises the call objects'
  // exceptions, MutexAcquireTimeout or TransactionAborted.
  bool Execute();

  // The key, as a key path ("HKLM\...").
  virtual ncstring KeyPath() const = 0;
  // The name of the list value.
  virtual ncstring ValueName() const = 0;
  // Changes the value in memory; returns whether it changed.
  virtual bool ModifyValue(Value& value) = 0;
  // Returns when another attempt is allowed (the first MinimumAttempts always, later ones
  // while less than TimeLimitMs have passed), else raises TransactionAborted.
  virtual void CheckRetry(std::uint32_t attempt, DWORD elapsedMs) const;
  // TimeLimitMs minus the elapsed time; raises MutexAcquireTimeout when none is left.
  virtual DWORD RemainingWait(DWORD elapsedMs) const;
  // The attempts allowed whatever the time taken.
  virtual std::uint32_t MinimumAttempts() const { return 10; }
  // How long further attempts and the wait for the guard mutex may take.
  virtual DWORD TimeLimitMs() const { return 5000; }
  // Opens the key for querying and setting values, transacted when a transaction is given; the
  // caller closes the key through the registry calls' CloseKey.
  virtual HKEY OpenKey(std::uint32_t view, std::u16string_view keyPath, HANDLE transaction);
  // Reads the value through a new handle on the key; a missing value gives an empty list
  // of type REG_MULTI_SZ.
  virtual void ReadValue(HKEY key, std::u16string_view valueName, Value& value, DWORD& type);
  // Writes a non-empty list as REG_MULTI_SZ; deletes the value for an empty one.
  virtual void WriteValue(HKEY key, std::u16string_view valueName, const Value& value, DWORD type);
  // The name of the guard mutex that serializes writers where there are no transactions.
  virtual ncstring GuardName() const;

  // Whether changes are guarded by a transaction (else by the guard mutex).
  bool UsesTransactions() const { return m_calls->IsWindows6OrLater() && m_calls->HasTransactedRegistry(); }

 protected:
  // The modification is made within the scope of the calls it is given: a temporary seam does not
  // compile (SeamRef), here and in the subclasses' constructors.
  explicit CRegSafeModify(kesto::SeamRef<RegGuardCalls> calls = RegGuardCalls::System()) : m_calls(calls) {}
  ~CRegSafeModify() = default;

  const RegGuardCalls& Calls() const noexcept { return m_calls; }

  // Takes the named guard mutex: created (and so owned) at once, or waited for until TimeLimitMs
  // have passed since startTick (MutexAcquireTimeout). An abandoned mutex counts as acquired.
  void AcquireGuardMutex(GuardMutexHold& hold, std::u16string_view mutexName, DWORD startTick) const;

 private:
  kesto::SeamRef<RegGuardCalls> m_calls;
};

extern template class CRegSafeModify<ncvector<ncstring>>;

}  // namespace ZARoz
