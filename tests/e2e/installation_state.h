#pragma once

// What an installation of the real KestoInstaller.exe changes in the prefix, as the end-to-end
// tests read it: the files, the Uninstall branch and the product's entry, the event source, the
// lock file, and the lines of the directory check on Wine's drive.

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/sandbox_win.h"
#include "common/test_text.h"
#include "e2e/event_source_key.h"
#include "e2e/installer_run.h"
#include "security/path_hijack_win.h"
#include "security/sid.h"

namespace kesto::e2e {

inline const std::string kInstallingSource = "Installing Halvern event source for Windows Event Log messages.\n";
inline const std::wstring kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HalvernKesto-9.67";
inline const std::vector<std::wstring> kProductFiles = {L"uninst.exe", L"KestoCore.dll", L"KestoDefaults.ini", L"Kesto.exe",
                                                 L"ViDada32.exe"};

using testing::Narrow;

// The principal Wine reports with rename access on its drive: the owner it invents for C:\.
inline std::string DriveOwnerName() {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(L"C:\\", SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return "(unknown owner)";
  }
  const std::string name = Narrow(PathHijack::PrincipalName(Sid(owner)).view());
  LocalFree(descriptor);
  return name;
}

// The security check's lines for a directory whose first missing level is `created`.
inline std::string CheckLines(const std::wstring& directory, const std::wstring& created) {
  return "Checking security setting for installation directory \"" + Narrow(directory) +
         "\"\nThe following is a list of principals with unauthorized rename access:\n  " + DriveOwnerName() +
         "\n    " + Narrow(created) + "\n";
}
inline const std::string kInsecure =
    "Installation directory is insecure: Access control on existing parent directories allows unauthorized rename "
    "access.\n";
// The access list read back from the directory the installation made (or took over) is the one
// Wine makes up from the Unix file mode, which lets the drive's owner change it: "-force" (or the
// user's Yes) passes that over.
inline std::string ReadBackFinding(bool existing) {
  return std::string(existing ? "Securing existing installation directory failed: " : "Securing installation directory failed: ") +
         "The security read back lets principals other than the trusted ones change the directory: " +
         DriveOwnerName() + "\n";
}
inline std::string ReadBackPassedOver(bool existing = false) { return "Warning: " + ReadBackFinding(existing); }

// An installation without "-force" ends at the check (the note only in unattended runs).
inline std::string Refused(const std::wstring& directory, const std::wstring& created, bool interactive = false) {
  return CheckLines(directory, created) + "ERROR: " + kInsecure +
         (interactive ? "" : "Note: Use the -force parameter to continue despite failure\n") + "Aborting...\n\n";
}

inline constexpr wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// A key and everything below it as text: "[relative path]" lines, each value as name=type:hex.
inline void AppendKey(HKEY parent, const std::wstring& path, REGSAM view, const std::wstring& relative, std::string& text) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
  text += "[" + Narrow(relative) + "]\n";
  std::vector<std::wstring> names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  std::vector<std::string> values;
  for (DWORD v = 0;; ++v) {
    wchar_t name[16384];
    DWORD nameLength = 16384;
    BYTE data[16384];
    DWORD size = sizeof(data);
    DWORD type = 0;
    if (RegEnumValueW(key, v, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    static const char kHex[] = "0123456789abcdef";
    std::string line = Narrow(std::wstring(name, nameLength)) + "=" + std::to_string(type) + ":";
    for (DWORD i = 0; i < size; ++i) {
      line += kHex[data[i] >> 4];
      line += kHex[data[i] & 15];
    }
    values.push_back(line + "\n");
  }
  std::sort(values.begin(), values.end());
  for (const std::string& value : values) text += value;
  std::sort(names.begin(), names.end());
  for (const std::wstring& name : names) AppendKey(key, name, view, relative + L"\\" + name, text);
  RegCloseKey(key);
}

inline std::string KeyText(const std::wstring& path, REGSAM view) {
  std::string text;
  AppendKey(HKEY_LOCAL_MACHINE, path, view, L"", text);
  return text.empty() ? "(no key)\n" : text;
}

// The Uninstall branch (the program's own view) as text: the whole registry state an installation
// may change there.
inline std::string UninstallBranch() { return KeyText(kUninstallRoot, 0); }

// The values of the product's uninstall entry; empty when there is none.
inline std::map<std::wstring, std::wstring> UninstallEntry() {
  std::map<std::wstring, std::wstring> values;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  for (DWORD v = 0;; ++v) {
    wchar_t name[256];
    DWORD nameLength = 256;
    wchar_t data[8192];
    DWORD size = sizeof(data);
    DWORD type = 0;
    if (RegEnumValueW(key, v, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS) {
      break;
    }
    std::wstring text = type == REG_SZ ? std::wstring(data, size / sizeof(wchar_t)) : L"(type " + std::to_wstring(type) + L")";
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    values[name] = text;
  }
  RegCloseKey(key);
  return values;
}

using testing::RemoveTree;

inline std::wstring SystemProgram() {
  wchar_t directory[MAX_PATH];
  const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
  return std::wstring(directory, length) + L"\\HvEventSource.exe";
}

inline std::wstring LockFile() {
  wchar_t commonFiles[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, commonFiles);
  return std::wstring(commonFiles) + L"\\Halvern\\HalvernInstaller.lock";
}

// The maker's folder under Common Files: the lock file, and the folders the elevated installer
// extracts an uninstaller into.
inline std::wstring MakerFolder() { return LockFile().substr(0, LockFile().rfind(L'\\')); }

// The lines of the check of the maker's folder before the payload's uninstaller is extracted into
// it: under Wine the folder and Common Files above it are the user's (made-up access lists), so
// the elevated installer finds it insecure; "-force" (or the user's Yes) passes that over.
inline std::string UninstallerFolderFindingLines() {
  const std::wstring maker = MakerFolder();
  return "The following is a list of principals with unauthorized rename access:\n  " + DriveOwnerName() + "\n    " +
         Narrow(maker.substr(0, maker.rfind(L'\\'))) + "\n    " + Narrow(maker) + "\n";
}
inline const std::string kUninstallerFolderInsecure =
    "Directory for the extracted uninstaller is insecure: Access control on existing parent directories allows "
    "unauthorized rename access.";
inline std::string UninstallerFolderPassedOver() {
  return UninstallerFolderFindingLines() + "Warning: " + kUninstallerFolderInsecure + "\n";
}

// Whether the key exists under HKEY_LOCAL_MACHINE (the program's own view).
inline bool MachineKeyExists(const std::wstring& subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

using testing::Exists;

// The prefix as before any installation: no event-source program, no event source.
inline void RemoveEventSource() {
  DeleteFileW(SystemProgram().c_str());
  RemoveSourceKey();
}

using testing::HeldFile;

// An uninstall entry of the product's name that may neither be written nor deleted (everyone may
// only read it, and it has a subkey): the registration fails. Given its access back at the end.
class LockedUninstallEntry {
 public:
  LockedUninstallEntry() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kUninstallKey + L"\\Locked").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return;
    }
    RegCloseKey(key);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) return;
    m_ready = MakeKeyReadOnly(key);
    RegCloseKey(key);
  }
  ~LockedUninstallEntry() {
    SECURITY_DESCRIPTOR open;
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    SetKeySecurity(DACL_SECURITY_INFORMATION, &open);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kUninstallKey + L"\\Locked").c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str());
  }
  LockedUninstallEntry(const LockedUninstallEntry&) = delete;
  LockedUninstallEntry& operator=(const LockedUninstallEntry&) = delete;
  bool Ready() const { return m_ready; }

 private:
  static bool SetKeySecurity(SECURITY_INFORMATION what, SECURITY_DESCRIPTOR* descriptor) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) return false;
    const bool set = RegSetKeySecurity(key, what, descriptor) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
  }
  bool m_ready = false;
};

// Runs the command; answers the questions of an interactive run in order.
inline testing::ChildResult RunAnswering(const std::wstring& command, const std::vector<int>& answers,
                                  std::vector<std::string>& problems) {
  if (answers.empty()) return RunChild(command, 120000);
  return RunChild(command, [&](DWORD pid) { testing::AnswerDialogs(pid, answers, problems); }, 120000);
}

inline std::wstring Installer() { return QuoteArgument(BuiltProgramPath(L"KestoInstaller.exe")); }

}  // namespace kesto::e2e
