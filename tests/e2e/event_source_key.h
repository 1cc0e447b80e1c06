#pragma once

// The Event Log source's key in the registry of the Wine prefix ("Halvern Installer" in the
// Application log): reading what a registration left, making it read-only, removing it whatever
// it holds.

#include <windows.h>

#include <string>

#include "support/scoped_handle_win.h"

namespace kesto::e2e {

inline constexpr wchar_t kSourceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Halvern Installer";
inline UniqueKey OpenSourceKey(REGSAM access) {
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, access | KEY_WOW64_64KEY, key.Put()) != ERROR_SUCCESS) {
    return UniqueKey();
  }
  return key;
}

// The source's key as a registration reads it.
struct Registration {
  bool exists = false;
  DWORD valueCount = 0;
  DWORD subkeyCount = 0;
  DWORD messageFileType = REG_NONE;
  std::wstring messageFile;
  DWORD typesType = REG_NONE;
  DWORD types = 0;
};

inline Registration ReadRegistration() {
  Registration r;
  const UniqueKey key = OpenSourceKey(KEY_READ);
  if (!key) return r;
  r.exists = true;
  RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &r.subkeyCount, nullptr, nullptr, &r.valueCount, nullptr,
                   nullptr, nullptr, nullptr);
  wchar_t file[1024] = {};
  DWORD size = sizeof file - sizeof(wchar_t);
  if (RegQueryValueExW(key.Get(), L"EventMessageFile", nullptr, &r.messageFileType, reinterpret_cast<BYTE*>(file),
                       &size) == ERROR_SUCCESS) {
    r.messageFile.assign(file, size / sizeof(wchar_t));
    if (!r.messageFile.empty() && r.messageFile.back() == L'\0') r.messageFile.pop_back();
  }
  size = sizeof r.types;
  RegQueryValueExW(key.Get(), L"TypesSupported", nullptr, &r.typesType, reinterpret_cast<BYTE*>(&r.types), &size);
  return r;
}

// Removes the source's key with whatever it holds, whatever its security: gives it back an open
// DACL first (its owner may always change that).
inline void RemoveSourceKey() {
  if (const UniqueKey key = OpenSourceKey(WRITE_DAC)) {
    SECURITY_DESCRIPTOR open;
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, &open);
  }
  if (const UniqueKey key = OpenSourceKey(KEY_ALL_ACCESS)) RegDeleteTreeW(key.Get(), nullptr);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, KEY_WOW64_64KEY, 0);
}

inline UniqueKey CreateSourceKey() {
  UniqueKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key.Put(), nullptr) != ERROR_SUCCESS) {
    return UniqueKey();
  }
  return key;
}

// Gives the open key (opened with WRITE_DAC) a protected list by which everyone may only read it:
// a write is refused with ERROR_ACCESS_DENIED. False when that cannot be arranged.
inline bool MakeKeyReadOnly(HKEY key) {
  alignas(DWORD) BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof everyone;
  if (!CreateWellKnownSid(WinWorldSid, nullptr, everyone, &sidSize)) return false;
  alignas(DWORD) BYTE aclBuffer[256];
  PACL acl = reinterpret_cast<PACL>(aclBuffer);
  if (!InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone)) {
    return false;
  }
  SECURITY_DESCRIPTOR readOnly;
  if (!InitializeSecurityDescriptor(&readOnly, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&readOnly, TRUE, acl, FALSE)) {
    return false;
  }
  return RegSetKeySecurity(key, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, &readOnly) ==
         ERROR_SUCCESS;
}

// Creates the source's key so that everyone may only read it: a registration is refused.
inline bool CreateReadOnlySourceKey() {
  const UniqueKey key = CreateSourceKey();
  return key && MakeKeyReadOnly(key.Get());
}

}  // namespace kesto::e2e
