#pragma once

// Test doubles of the system calls behind the guarded registry modification and the deletions at
// the next restart. The registry stays real but can be sent to a sandbox key (so the Session
// Manager key of the machine is never written), and single calls can be made to fail; the clock,
// the Windows version, the transacted registry, the WOW64 answer and the scheduling call are the
// test's.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "support/kernel_objects_win.h"
#include "support/registry_win.h"

namespace kesto::testing {

class FakeRegistryCalls : public ZARoz::RegistryCalls {
 public:
  // Opens of HKLM\<redirectedSubkey> (compared without case) open the key at root\subkey instead.
  void Redirect(std::wstring redirectedSubkey, HKEY root, std::wstring subkey) {
    m_redirected = std::move(redirectedSubkey);
    m_root = root;
    m_subkey = std::move(subkey);
  }

  bool IsUnderWow64() const override { return false; }
  LSTATUS OpenKeyEx(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key) const override;
  // The test platform has no transacted registry: a transacted open is a plain open here, unless
  // transactedOpenError says otherwise.
  LSTATUS OpenKeyTransacted(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key, HANDLE transaction) const override;
  LSTATUS SetValueEx(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) const override;
  LSTATUS DeleteValue(HKEY key, LPCWSTR name) const override;

  // Every open of a path (not of an already open key) fails with this code when not 0.
  LSTATUS openError = 0;
  LSTATUS transactedOpenError = 0;
  // The next setValueFailures calls of SetValueEx fail with setValueError.
  LSTATUS setValueError = 0;
  mutable int setValueFailures = 0;

  mutable int transactedOpens = 0;
  // Names of the values set and deleted, in order.
  mutable std::vector<std::wstring> valuesSet;
  mutable std::vector<std::wstring> valuesDeleted;

 private:
  std::wstring m_redirected;
  HKEY m_root = nullptr;
  std::wstring m_subkey;
};

class FakeSafeModifyCalls : public ZARoz::SafeModifyCalls {
 public:
  FakeSafeModifyCalls();
  ~FakeSafeModifyCalls() override;

  DWORD TickCount() const override;
  bool IsWindows6OrLater() const override { return windows6; }
  bool HasTransactedRegistry() const override { return transactedRegistry; }
  void NoteTransactedRegistryMissing() const override;
  // A real event stands for the transaction, so that closing it is a real close.
  HANDLE CreateTransaction() const override;
  BOOL CommitTransaction(HANDLE transaction) const override;
  HANDLE CreateOwnedMutex(LPCWSTR name) const override;
  bool IsUnderWow64() const override { return underWow64; }
  BOOL DisableWow64Redirection(void** oldValue) const override;
  BOOL RevertWow64Redirection(void* oldValue) const override;
  // Records the path; calls the system only when realSchedule is set.
  BOOL MoveFileDelayUntilReboot(LPCWSTR path) const override;
  // Call the system (a move at the next restart only when realSchedule is set); with
  // recordFileCalls, record "delete <path>" and "move <from> -> <to> <flags in hexadecimal>".
  BOOL RemoveFile(LPCWSTR path) const override;
  BOOL RenameFile(LPCWSTR from, LPCWSTR to, DWORD flags) const override;
  const ZARoz::RegistryCalls& Registry() const override { return registry; }

  bool windows6 = true;
  mutable bool transactedRegistry = false;
  bool underWow64 = false;
  bool realSchedule = false;
  bool recordFileCalls = false;
  DWORD scheduleError = 0;  // when not 0, scheduling fails with it
  // The clock: called once per TickCount with the number of earlier calls.
  std::function<DWORD(int call)> clock = [](int) { return DWORD{1000}; };
  // The next commitFailures commits fail with commitError.
  DWORD commitError = 0;
  mutable int commitFailures = 0;

  mutable int ticks = 0;
  mutable int transactionsCreated = 0;
  mutable int commits = 0;
  mutable int notedMissing = 0;
  mutable std::vector<std::wstring> mutexNames;
  // "disable", "revert", "schedule <path>" (and the file calls when recorded), in order.
  mutable std::vector<std::wstring> events;

  FakeRegistryCalls registry;
};

}  // namespace kesto::testing
