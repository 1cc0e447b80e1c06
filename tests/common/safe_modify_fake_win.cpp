#include "common/safe_modify_fake_win.h"

#include <cwchar>

namespace kesto::testing {

LSTATUS FakeRegistryCalls::OpenKeyEx(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key) const {
  if (subkey != nullptr && openError != 0) return openError;
  if (root == HKEY_LOCAL_MACHINE && subkey != nullptr && !m_redirected.empty() &&
      _wcsicmp(subkey, m_redirected.c_str()) == 0) {
    return RegistryCalls::OpenKeyEx(m_root, m_subkey.c_str(), access, key);
  }
  return RegistryCalls::OpenKeyEx(root, subkey, access, key);
}

LSTATUS FakeRegistryCalls::OpenKeyTransacted(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key,
                                             HANDLE /*transaction*/) const {
  ++transactedOpens;
  if (transactedOpenError != 0) return transactedOpenError;
  return OpenKeyEx(root, subkey, access, key);
}

LSTATUS FakeRegistryCalls::SetValueEx(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) const {
  if (setValueFailures > 0) {
    --setValueFailures;
    return setValueError;
  }
  valuesSet.push_back(name != nullptr ? name : L"");
  return RegistryCalls::SetValueEx(key, name, type, data, size);
}

LSTATUS FakeRegistryCalls::DeleteValue(HKEY key, LPCWSTR name) const {
  valuesDeleted.push_back(name != nullptr ? name : L"");
  return RegistryCalls::DeleteValue(key, name);
}

FakeSafeModifyCalls::FakeSafeModifyCalls() = default;
FakeSafeModifyCalls::~FakeSafeModifyCalls() = default;

DWORD FakeSafeModifyCalls::TickCount() const { return clock(ticks++); }

void FakeSafeModifyCalls::NoteTransactedRegistryMissing() const {
  ++notedMissing;
  transactedRegistry = false;
}

HANDLE FakeSafeModifyCalls::CreateTransaction() const {
  ++transactionsCreated;
  return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

BOOL FakeSafeModifyCalls::CommitTransaction(HANDLE /*transaction*/) const {
  ++commits;
  if (commitFailures > 0) {
    --commitFailures;
    SetLastError(commitError);
    return FALSE;
  }
  return TRUE;
}

HANDLE FakeSafeModifyCalls::CreateOwnedMutex(LPCWSTR name) const {
  mutexNames.push_back(name);
  return SafeModifyCalls::CreateOwnedMutex(name);
}

BOOL FakeSafeModifyCalls::DisableWow64Redirection(void** oldValue) const {
  events.push_back(L"disable");
  *oldValue = reinterpret_cast<void*>(0x5A5A);
  return TRUE;
}

BOOL FakeSafeModifyCalls::RevertWow64Redirection(void* oldValue) const {
  events.push_back(oldValue == reinterpret_cast<void*>(0x5A5A) ? L"revert" : L"revert (wrong value)");
  return TRUE;
}

BOOL FakeSafeModifyCalls::RemoveFile(LPCWSTR path) const {
  if (recordFileCalls) events.push_back(std::wstring(L"delete ") + path);
  return SafeModifyCalls::RemoveFile(path);
}

BOOL FakeSafeModifyCalls::RenameFile(LPCWSTR from, LPCWSTR to, DWORD flags) const {
  wchar_t hex[16];
  swprintf(hex, 16, L"%lX", static_cast<unsigned long>(flags));
  if (recordFileCalls) events.push_back(std::wstring(L"move ") + from + L" -> " + to + L" " + hex);
  // A move at the next restart writes the machine's pending-rename list: only when asked for.
  if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0 && !realSchedule) return TRUE;
  return SafeModifyCalls::RenameFile(from, to, flags);
}

BOOL FakeSafeModifyCalls::MoveFileDelayUntilReboot(LPCWSTR path) const {
  events.push_back(std::wstring(L"schedule ") + path);
  if (scheduleError != 0) {
    SetLastError(scheduleError);
    return FALSE;
  }
  if (realSchedule) return SafeModifyCalls::MoveFileDelayUntilReboot(path);
  return TRUE;
}

}  // namespace kesto::testing
