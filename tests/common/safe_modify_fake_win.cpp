/*
 * Stands between the code under test and Windows: calls are counted or logged, may fail on the
 * test's orders, and otherwise either go to the real implementation in the base class or get a
 * canned answer. Registry paths can be swapped for sandbox ones on the way through. The overrides
 * are const, so counters, logs and remaining-failure counts are mutable state that carries over
 * from call to call. Whether a call is logged before or after a scripted failure differs between
 * methods, which matters when a test reads the logs.
 */
#include "common/safe_modify_fake_win.h"

#include <cwchar>

namespace kesto::testing {

void FakeRegistryCalls::Redirect(std::wstring redirectedSubkey, HKEY root, std::wstring subkey) {
  // Replacing the target in place matters because lookup takes the first match; an appended
  // duplicate would never be reached.
  for (Redirection& redirection : m_redirections) {
    if (_wcsicmp(redirection.from.c_str(), redirectedSubkey.c_str()) == 0) {
      redirection.root = root;
      redirection.subkey = std::move(subkey);
      return;
    }
  }
  m_redirections.push_back(Redirection{std::move(redirectedSubkey), root, std::move(subkey)});
}

const FakeRegistryCalls::Redirection* FakeRegistryCalls::RedirectionOf(HKEY root, LPCWSTR subkey) const {
  // Only a full path under HKLM can match. A subkey of a redirected path, or a path relative to an
  // open key, goes through unchanged unless it is redirected itself.
  if (root != HKEY_LOCAL_MACHINE || subkey == nullptr) return nullptr;
  for (const Redirection& redirection : m_redirections) {
    if (_wcsicmp(subkey, redirection.from.c_str()) == 0) return &redirection;
  }
  return nullptr;
}

LSTATUS FakeRegistryCalls::OpenKeyEx(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key) const {
  if (subkey != nullptr) ++opens;
  // A null subkey reopens a key already held, so it is neither counted nor failed.
  if (subkey != nullptr && openError != 0) return openError;
  if (const Redirection* redirection = RedirectionOf(root, subkey)) {
    return RegistryCalls::OpenKeyEx(redirection->root, redirection->subkey.c_str(), access, key);
  }
  return RegistryCalls::OpenKeyEx(root, subkey, access, key);
}

LSTATUS FakeRegistryCalls::CreateKeyEx(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key, DWORD* disposition) const {
  if (const Redirection* redirection = RedirectionOf(root, subkey)) {
    // Keeps the caller's full mask, view bits included, so a test can check which view was asked
    // for.
    redirectedCreateAccess.push_back(access);
    // The sandbox lives in the process's own view: the view bits are recorded, not used.
    return RegistryCalls::CreateKeyEx(redirection->root, redirection->subkey.c_str(),
                                      access & ~static_cast<REGSAM>(KEY_WOW64_32KEY | KEY_WOW64_64KEY), key,
                                      disposition);
  }
  return RegistryCalls::CreateKeyEx(root, subkey, access, key, disposition);
}

LSTATUS FakeRegistryCalls::DeleteKey(HKEY root, LPCWSTR subkey, REGSAM view) const {
  // Logged ahead of the scripted failure and under the caller's path, so the log shows neither the
  // outcome nor the sandbox key.
  keysDeleted.emplace_back(subkey != nullptr ? subkey : L"", view);
  if (deleteKeyError != 0) return deleteKeyError;
  if (const Redirection* redirection = RedirectionOf(root, subkey)) {
    // The view is passed as 0 for the same reason that creation strips its view bits.
    return RegistryCalls::DeleteKey(redirection->root, redirection->subkey.c_str(), 0);
  }
  return RegistryCalls::DeleteKey(root, subkey, view);
}

LSTATUS FakeRegistryCalls::OpenKeyTransacted(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key,
                                             HANDLE /*transaction*/) const {
  ++transactedOpens;
  if (transactedOpenError != 0) return transactedOpenError;
  // Going through OpenKeyEx means redirection and openError apply here too, and the call also adds
  // to opens. A transactedOpenError returns earlier and leaves opens alone.
  return OpenKeyEx(root, subkey, access, key);
}

LSTATUS FakeRegistryCalls::SetValueEx(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) const {
  // The countdown comes first and applies to whatever value is written, so the failure by name is
  // not consulted until it reaches 0.
  if (setValueFailures > 0) {
    --setValueFailures;
    return setValueError;
  }
  if (!failValueName.empty() && name != nullptr && failValueName == name) return failValueError;
  // Names refused by a scripted failure are not listed, unlike deletions, which are logged before
  // their outcome is known. The comparison with failValueName above is case-sensitive.
  valuesSet.push_back(name != nullptr ? name : L"");
  return RegistryCalls::SetValueEx(key, name, type, data, size);
}

LSTATUS FakeRegistryCalls::DeleteValue(HKEY key, LPCWSTR name) const {
  valuesDeleted.push_back(name != nullptr ? name : L"");
  return RegistryCalls::DeleteValue(key, name);
}

FakeSystemCalls::FakeSystemCalls() = default;
FakeSystemCalls::~FakeSystemCalls() = default;

// The post-increment hands the clock the number of earlier calls, so the first call gets 0.
DWORD FakeSystemCalls::TickCount() const { return clock(ticks++); }

void FakeSystemCalls::NoteTransactedRegistryMissing() const {
  ++notedMissing;
  // From here on HasTransactedRegistry answers false, so the caller's note changes what later
  // queries see.
  transactedRegistry = false;
}

HANDLE FakeSystemCalls::CreateTransaction() const {
  ++transactionsCreated;
  return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

BOOL FakeSystemCalls::CommitTransaction(HANDLE /*transaction*/) const {
  ++commits;
  // With commitFailures 2 the first two commits fail and the third succeeds, while commits ends at
  // 3.
  if (commitFailures > 0) {
    --commitFailures;
    SetLastError(commitError);
    return FALSE;
  }
  return TRUE;
}

HANDLE FakeSystemCalls::CreateOwnedMutex(LPCWSTR name) const {
  mutexNames.push_back(name);
  return ExtractedFileCalls::CreateOwnedMutex(name);
}

BOOL FakeSystemCalls::DisableWow64Redirection(void** oldValue) const {
  events.push_back(L"disable");
  *oldValue = reinterpret_cast<void*>(0x5A5A);
  return TRUE;
}

BOOL FakeSystemCalls::RevertWow64Redirection(void* oldValue) const {
  // The marker handed out by the disable call must come back; another value is logged differently,
  // so comparing events exposes it.
  events.push_back(oldValue == reinterpret_cast<void*>(0x5A5A) ? L"revert" : L"revert (wrong value)");
  return TRUE;
}

BOOL FakeSystemCalls::RemoveFile(LPCWSTR path) const {
  if (recordFileCalls) events.push_back(std::wstring(L"delete ") + path);
  return ExtractedFileCalls::RemoveFile(path);
}

BOOL FakeSystemCalls::RenameFile(LPCWSTR from, LPCWSTR to, DWORD flags) const {
  wchar_t hex[16];
  swprintf(hex, 16, L"%lX", static_cast<unsigned long>(flags));
  // The move is logged before the decision to skip it, so a suppressed move at restart still
  // appears when recordFileCalls is set.
  if (recordFileCalls) events.push_back(std::wstring(L"move ") + from + L" -> " + to + L" " + hex);
  // A move at the next restart writes the machine's pending-rename list: only when asked for.
  if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0 && !realSchedule) return TRUE;
  return ExtractedFileCalls::RenameFile(from, to, flags);
}

BOOL FakeSystemCalls::MoveFileDelayUntilReboot(LPCWSTR path) const {
  // Unlike plain deletes and moves, scheduling is logged regardless of recordFileCalls, and also
  // when it is made to fail.
  events.push_back(std::wstring(L"schedule ") + path);
  if (scheduleError != 0) {
    SetLastError(scheduleError);
    return FALSE;
  }
  if (realSchedule) return ExtractedFileCalls::MoveFileDelayUntilReboot(path);
  return TRUE;
}

bool FakeSystemCalls::IsWindows64Bit() const {
  // The optional is tested for being set, not for its value, so a test can force false.
  return windows64Bit ? *windows64Bit : ExtractedFileCalls::IsWindows64Bit();
}

WindowsVersionNumbers FakeSystemCalls::RunningVersion() const {
  return version ? *version : ExtractedFileCalls::RunningVersion();
}

ncstring FakeSystemCalls::SystemDirectory() const {
  return systemDirectory ? ncstring(*systemDirectory) : ExtractedFileCalls::SystemDirectory();
}

ncstring FakeSystemCalls::SystemWow64Directory() const {
  return wow64Directory ? ncstring(*wow64Directory) : ExtractedFileCalls::SystemWow64Directory();
}

BOOL FakeSystemCalls::WriteToFile(HANDLE file, const void* bytes, DWORD count, DWORD* written) const {
  ++writeCalls;
  // The limit is checked against the full request, before it is cut to maxPiece. With 8 bytes
  // written and a limit of 10, a request for 2 passes, while one for 4 fails and writes nothing.
  if (writeError != 0 && writtenSoFar + count > failAfterBytes) {
    *written = 0;
    SetLastError(writeError);
    return FALSE;
  }
  // A short write still reports success, so the caller has to loop on written: 10 bytes with
  // maxPiece 4 take calls of 4, 4 and 2.
  const DWORD piece = std::min(count, maxPiece);
  const BOOL ok = ExtractedFileCalls::WriteToFile(file, bytes, piece, written);
  writtenSoFar += *written;
  return ok;
}

}  // namespace kesto::testing
