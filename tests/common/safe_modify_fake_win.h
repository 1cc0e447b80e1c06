#pragma once

// Test doubles of the system calls behind the guarded registry modification, the deletions at
// the next restart and the file writes. The registry stays real but can be sent to a sandbox key
// (so the Session Manager key of the machine is never written), and single calls can be made to
// fail; the clock, the Windows version, the transacted registry, the WOW64 answer and the
// scheduling call are the test's. One FakeSystemCalls object serves as every seam of them
// (RegGuardCalls, DeleteOnRebootCalls, FileWriteCalls, ExtractedFileCalls): a test of one file
// write fakes that one object.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <memory>

#include "payload/write_files_from_lzma_stream_win.h"
#include "support/registry_win.h"

namespace kesto::testing {

class FakeRegistryCalls : public ZARoz::RegistryCalls {
 public:
  // Opens, creations and deletions of HKLM\<redirectedSubkey> (compared without case) act on the
  // key at root\subkey instead. Several subkeys can be redirected; redirecting one again replaces
  // its target.
  void Redirect(std::wstring redirectedSubkey, HKEY root, std::wstring subkey);

  bool IsUnderWow64() const override { return underWow64; }
  LSTATUS OpenKeyEx(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key) const override;
  // The test platform has no transacted registry: a transacted open is a plain open here, unless
  // transactedOpenError says otherwise.
  LSTATUS OpenKeyTransacted(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key, HANDLE transaction) const override;
  LSTATUS CreateKeyEx(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key, DWORD* disposition) const override;
  LSTATUS SetValueEx(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) const override;
  LSTATUS DeleteValue(HKEY key, LPCWSTR name) const override;
  // Records the subkey and the view bits; fails with deleteKeyError when it is set.
  LSTATUS DeleteKey(HKEY root, LPCWSTR subkey, REGSAM view) const override;

  // The WOW64 answer of the registry objects.
  bool underWow64 = false;
  // Every open of a path (not of an already open key) fails with this code when not 0.
  LSTATUS openError = 0;
  LSTATUS transactedOpenError = 0;
  // The next setValueFailures calls of SetValueEx fail with setValueError.
  LSTATUS setValueError = 0;
  mutable int setValueFailures = 0;
  // Every SetValueEx of the value named failValueName fails with failValueError.
  std::wstring failValueName;
  LSTATUS failValueError = 0;
  LSTATUS deleteKeyError = 0;

  mutable int transactedOpens = 0;
  // Opens of a path (OpenKeyEx with a subkey), failed ones included.
  mutable int opens = 0;
  // Names of the values set and deleted, in order.
  mutable std::vector<std::wstring> valuesSet;
  mutable std::vector<std::wstring> valuesDeleted;
  // Access masks of the creations of a redirected key.
  mutable std::vector<REGSAM> redirectedCreateAccess;
  // Each key deletion: the subkey as the caller named it, and the view bits.
  mutable std::vector<std::pair<std::wstring, REGSAM>> keysDeleted;

 private:
  struct Redirection {
    std::wstring from;
    HKEY root;
    std::wstring subkey;
  };
  const Redirection* RedirectionOf(HKEY root, LPCWSTR subkey) const;

  std::vector<Redirection> m_redirections;
};

class FakeSystemCalls : public ExtractedFileCalls {
 public:
  FakeSystemCalls();
  ~FakeSystemCalls() override;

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
  // userWritableFolders: none unless the test names some (the tests' scratch folders lie in the
  // temporary folder, which the system's answer would refuse).
  std::vector<ncstring> UserWritableFolders() const override { return userWritableFolders; }
  // Call the system (a move at the next restart only when realSchedule is set); with
  // recordFileCalls, record "delete <path>" and "move <from> -> <to> <flags in hexadecimal>".
  BOOL RemoveFile(LPCWSTR path) const override;
  BOOL RenameFile(LPCWSTR from, LPCWSTR to, DWORD flags) const override;
  const ZARoz::RegistryCalls& Registry() const override { return registry; }
  // The extractor's answers: the system's unless set.
  bool IsWindows64Bit() const override;
  WindowsVersionNumbers RunningVersion() const override;
  ncstring SystemDirectory() const override;
  ncstring SystemWow64Directory() const override;
  // WriteFile in pieces of at most maxPiece bytes; writes beyond failAfterBytes (counted over the
  // whole run) fail with writeError when it is set.
  BOOL WriteToFile(HANDLE file, const void* bytes, DWORD count, DWORD* written) const override;

  bool windows6 = true;
  mutable bool transactedRegistry = false;
  bool underWow64 = false;
  bool realSchedule = false;
  bool recordFileCalls = false;
  DWORD scheduleError = 0;  // when not 0, scheduling fails with it
  std::vector<ncstring> userWritableFolders;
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

  std::optional<bool> windows64Bit;
  std::optional<WindowsVersionNumbers> version;
  std::optional<std::u16string> systemDirectory;
  std::optional<std::u16string> wow64Directory;
  DWORD writeError = 0;
  std::uint64_t failAfterBytes = 0;
  DWORD maxPiece = 0xFFFFFFFF;
  mutable std::uint64_t writtenSoFar = 0;
  mutable int writeCalls = 0;
};

// A fake the test keeps and shares with the operation it builds (operations own their calls).
inline std::shared_ptr<FakeSystemCalls> MakeFakeCalls() { return std::make_shared<FakeSystemCalls>(); }

}  // namespace kesto::testing
