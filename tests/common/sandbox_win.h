#pragma once

// Places a test owns and removes: a scratch directory under the temporary directory, and a
// registry key under Software\KestoTests. Names carry the process id and a counter, so tests
// running in parallel processes never share one.

#include <windows.h>

#include <string>

namespace kesto::testing {

// A unique name part: "<pid>-<tick>-<counter>".
std::wstring UniqueName();

// Where a scratch directory lies: in the temporary folder, or outside every folder of the user
// (below "C:\KestoScratch"), for what the installer refuses to do in the user's folders (deleting
// at the next restart).
enum class ScratchPlace { kTemporaryFolder, kOutsideUserFolders };

class ScratchDir {
 public:
  explicit ScratchDir(ScratchPlace place = ScratchPlace::kTemporaryFolder);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory, without a trailing backslash.
  const std::wstring& Path() const { return m_path; }
  std::wstring Join(const std::wstring& name) const { return m_path + L"\\" + name; }
  std::u16string Path16() const { return std::u16string(m_path.begin(), m_path.end()); }
  std::u16string Join16(const std::wstring& name) const {
    const std::wstring joined = Join(name);
    return std::u16string(joined.begin(), joined.end());
  }

 private:
  std::wstring m_path;
  ScratchPlace m_place;
};

// Removes a directory tree (files made read-only included); what cannot be removed stays.
void RemoveTree(const std::wstring& path);
// Whether anything exists at the path.
bool Exists(const std::wstring& path);

// A file held open by this process without sharing, as a running program (or another installer)
// holds its files: opened (or made, with CREATE_ALWAYS) with the access given; closed by Release
// or when it goes.
class HeldFile {
 public:
  explicit HeldFile(const std::wstring& path, DWORD disposition = OPEN_EXISTING, DWORD access = GENERIC_READ)
      : m_file(CreateFileW(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() { Release(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool Held() const { return m_file != INVALID_HANDLE_VALUE; }
  void Release() {
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_file;
};

// Writes a file with the given bytes.
bool WriteTestFile(const std::wstring& path, const std::string& content);
// The whole content of a file; empty when it cannot be read.
std::string ReadTestFile(const std::wstring& path);

class RegistrySandbox {
 public:
  // root: HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE. view: 0, KEY_WOW64_64KEY or KEY_WOW64_32KEY
  // (the view the sandbox key is made and removed in).
  explicit RegistrySandbox(HKEY root = HKEY_CURRENT_USER, REGSAM view = 0);
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  // "HKCU\Software\KestoTests\<unique>" (or "HKLM\...").
  std::u16string KeyPath() const;
  // "Software\KestoTests\<unique>".
  std::u16string Subkey() const;
  HKEY Root() const { return m_root; }
  // The sandbox key, opened with all access (closed with the sandbox).
  HKEY Key() const { return m_key; }

  // Sets a value with raw bytes.
  void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) const;
  // Reads a value's type and raw bytes; false when it does not exist.
  bool GetRaw(const wchar_t* name, DWORD& type, std::string& data) const;

 private:
  HKEY m_root;
  REGSAM m_view;
  std::wstring m_subkey;
  HKEY m_key = nullptr;
};

}  // namespace kesto::testing
