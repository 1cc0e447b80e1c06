/*
 * Changes a registry list so that concurrent writers do not overwrite each other's work. Execute
 * drives it: each round takes a transaction or the guard mutex, opens the key, reads the list,
 * lets the subclass modify it and writes it back. A collision inside a transaction drops
 * everything and starts another round while CheckRetry allows it; with the mutex, errors go
 * straight to the caller. GuardMutexHold carries the mutex through a round and releases it on
 * every way out.
 */
#include "support/reg_safe_modify_win.h"

#include "support/guard_name.h"
#include "support/last_error_keeper_win.h"
#include "support/registry_data.h"
#include "support/registry_win.h"
#include "support/scoped_handle_win.h"
#include "support/sha1_win.h"
#include "support/win_text_win.h"

namespace ZARoz {
namespace {

ncstring SystemLowerCase(std::u16string_view text) {
  ncstring lowered(text);
  if (!lowered.empty()) CharLowerW(kesto::WinBuffer(lowered.data()));
  return lowered;
}

// An open key handed over by OpenKey, closed through the registry calls at the end of the attempt.
using OpenedKey = kesto::UniqueAny<kesto::CallsCloser<kesto::KeyTraits, RegistryCalls, &RegistryCalls::CloseKey>>;

void ReadListValue(HKEY key, std::u16string_view valueName, ncvector<ncstring>& list, DWORD& type,
                   const RegistryCalls& calls) {
  try {
    CRegRead<true> read(key, valueName, list, calls);
  } catch (const BaseExceptionEx& e) {
    // Other errors must go on to the caller: a list that merely could not be read would otherwise
    // count as empty and be overwritten.
    if (e.ErrorCode() != ERROR_FILE_NOT_FOUND) throw;
    list.clear();
  }
  type = REG_MULTI_SZ;
}

// A list is always written as REG_MULTI_SZ; an empty one deletes the value.
void WriteListValue(HKEY key, std::u16string_view valueName, const ncvector<ncstring>& list, DWORD /*type*/,
                    const RegistryCalls& calls) {
  if (list.empty()) {
    CRegDeleteValue<true> remove(key, valueName, calls);
  } else {
    CRegWrite<true> write(key, valueName, list, calls);
  }
}

}  // namespace

// Writers exclude each other only if they arrive at the same name, so the result must depend on
// nothing but the arguments and the system's lower-casing.
ncstring ComputeGuardName(std::u16string_view keyPath, std::u16string_view valueName, bool windows6OrLater) {
  std::uint8_t digest[kSha1DigestSize] = {};
  if (windows6OrLater) {
    const datavect<std::uint8_t> input = GuardDigestInput(keyPath, valueName);
    Sha1Digest(input.data(), input.size(), digest);
  } else {
    const ncstring canonicalKey = CanonicalGuardKeyPath(keyPath, SystemLowerCase);
    const ncstring canonicalValue = CanonicalGuardValueName(valueName, SystemLowerCase);
    const datavect<std::uint8_t> input = GuardDigestInput(canonicalKey.view(), canonicalValue.view());
    Sha1Digest(input.data(), input.size(), digest);
  }
  return GuardNameFromDigest(digest);
}

void GuardMutexHold::Reset() noexcept {
  // Ownership is given up before the handle is closed, since closing a handle does not release a
  // mutex. A second call finds nothing owned and nothing held.
  if (m_owned) {
    kesto::LastErrorKeeper keep;
    m_calls->ReleaseMutex(m_mutex->Get());
    m_owned = false;
  }
  m_mutex.reset();
}

template <class Value>
void CRegSafeModify<Value>::CheckRetry(std::uint32_t attempt, DWORD elapsedMs) const {
  // `attempt` counts from 0. With the defaults the first ten failures always permit another try;
  // from the eleventh on, 4999 ms still does and 5000 ms raises.
  if (attempt < MinimumAttempts()) return;
  if (elapsedMs < TimeLimitMs()) return;
  throw TransactionAborted();
}

template <class Value>
DWORD CRegSafeModify<Value>::RemainingWait(DWORD elapsedMs) const {
  const DWORD limit = TimeLimitMs();
  // Testing first keeps the unsigned subtraction from wrapping; with the default limit, 1200 ms
  // elapsed leaves 3800.
  if (elapsedMs >= limit) throw MutexAcquireTimeout();
  return limit - elapsedMs;
}

template <class Value>
HKEY CRegSafeModify<Value>::OpenKey(std::uint32_t view, std::u16string_view keyPath, HANDLE transaction) {
  CRegOpen<true> key(RegKeyPath{keyPath}, view, KEY_QUERY_VALUE | KEY_SET_VALUE, transaction, m_calls->Registry());
  // Hands the key out of the local object, so that the object's end does not close it.
  return key.ReleaseKey();
}

template <class Value>
void CRegSafeModify<Value>::ReadValue(HKEY key, std::u16string_view valueName, Value& value, DWORD& type) {
  ReadListValue(key, valueName, value, type, m_calls->Registry());
}

template <class Value>
void CRegSafeModify<Value>::WriteValue(HKEY key, std::u16string_view valueName, const Value& value, DWORD type) {
  WriteListValue(key, valueName, value, type, m_calls->Registry());
}

template <class Value>
ncstring CRegSafeModify<Value>::GuardName() const {
  // Depends on the Windows version and not on UsesTransactions(), so a newer system that falls
  // back to the mutex still hashes the names as given.
  return ComputeGuardName(KeyPath().view(), ValueName().view(), m_calls->IsWindows6OrLater());
}

template <class Value>
void CRegSafeModify<Value>::AcquireGuardMutex(GuardMutexHold& hold, std::u16string_view mutexName,
                                              DWORD startTick) const {
  hold.Reset();
  CMutexCreate mutex(mutexName, m_calls.Get());
  // The holder gets the mutex while m_owned is still false, so if the wait below throws, Reset
  // does not release a mutex this thread never owned.
  hold.m_mutex.emplace(mutex);
  if (mutex.State() == CMutexCreate::kOpened) {
    // A first wait of 0 ms takes a free mutex even when the time limit has passed, because
    // RemainingWait is asked only after a timeout.
    DWORD result = CWait(mutex.Get(), 0, m_calls.Get()).Result();
    while (result == WAIT_TIMEOUT) {
      result = CWait(mutex.Get(), RemainingWait(m_calls->TickCount() - startTick), m_calls.Get()).Result();
    }
  }
  // Created, signalled or abandoned: this thread owns the mutex now.
  hold.m_owned = true;
}

template <class Value>
bool CRegSafeModify<Value>::Execute() {
  const ncstring keyPath = KeyPath();
  const ncstring valueName = ValueName();
  const ncstring guardName = GuardName();
  // Taken once for all rounds, so waiting for the mutex and retrying share one time limit. The
  // unsigned differences stay right when the tick counter wraps.
  const DWORD startTick = m_calls->TickCount();
  std::uint32_t attempt = 0;
  for (;;) {
    // Asked again in each round, because a round may find that transacted opening is missing.
    const bool transacted = UsesTransactions();
    CHandle transaction;
    GuardMutexHold mutex(m_calls);
    // Declared last and so destroyed first: on return or exception the key is closed before the
    // mutex is released, and no other writer gets in while it is open.
    OpenedKey key{OpenedKey::TraitsType(m_calls->Registry())};
    if (transacted) {
      transaction = CTransactionCreate(m_calls.Get());
    } else {
      AcquireGuardMutex(mutex, GuardMutexName(keyPath.view(), guardName.view()), startTick);
    }
    try {
      key.Reset(OpenKey(kRegViewDefault, keyPath.view(), transacted ? transaction.Get() : nullptr));
    } catch (const RegException& e) {
      // Transactions without a transacted registry open: guard with the mutex from now on.
      if (!transacted || e.ErrorCode() != ERROR_CALL_NOT_IMPLEMENTED) throw;
      m_calls->NoteTransactedRegistryMissing();
      // No collision took place, so this round is not counted and CheckRetry is not asked.
      continue;
    }
    try {
      // A fresh value for each round: after a collision ModifyValue runs again on newly read data,
      // so an override must cope with repeated calls.
      Value value;
      if (transacted) {
        // The first write of the transaction: concurrent modifiers of the key collide at once.
        CRegWrite<true> guard(key.Get(), guardName.view(), std::uint32_t{0}, m_calls->Registry());
      }
      DWORD type = REG_MULTI_SZ;
      ReadValue(key.Get(), valueName.view(), value, type);
      const bool changed = ModifyValue(value);
      // Without a change nothing is committed, and closing the transaction's handle rolls back the
      // guard value written above.
      if (changed) {
        WriteValue(key.Get(), valueName.view(), value, type);
        if (transacted) {
          // The guard value is deleted within the transaction that wrote it, so the commit leaves
          // no trace of it in the key.
          CRegDeleteValue<true> removeGuard(key.Get(), guardName.view(), m_calls->Registry());
          CTransactionCommit commit(transaction.Get(), m_calls.Get());
        }
      }
      return changed;
    } catch (const RegException& e) {
      if (!transacted || e.ErrorCode() != kErrorTransactionNotActive) throw;
    } catch (const TransactionException& e) {
      if (!transacted || e.ErrorCode() != kErrorTransactionAlreadyAborted) throw;
    }
    // Another writer got in the way: let everything go and start again.
    key.Reset();
    mutex.Reset();
    transaction.Reset();
    // Runs after the resets, so neither the key nor a guard is held while it decides or raises.
    CheckRetry(attempt, m_calls->TickCount() - startTick);
    ++attempt;
  }
}

// The member templates are defined only in this source file, so another Value type needs its own
// instantiation here.
template class CRegSafeModify<ncvector<ncstring>>;

}  // namespace ZARoz
