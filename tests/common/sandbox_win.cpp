/*
 * Gives tests disposable places on disk and in the registry, made in constructors and removed in
 * destructors, plus helpers that move raw bytes in and out of them. ScratchDir and RegistrySandbox
 * both build their location from UniqueName and throw when it cannot be made, so a constructed
 * object has its place. Clean-up is best effort: the results of the removal calls are ignored, and
 * the shared parents disappear only once they are empty.
 */
#include "common/sandbox_win.h"

#include <atomic>
#include <stdexcept>

namespace kesto::testing {

std::wstring UniqueName() {
  // The tick count tells apart runs whose process id was reused, and the counter tells apart calls
  // within one tick: two quick calls give 4321-987654-1 and 4321-987654-2.
  static std::atomic<unsigned> counter{0};
  return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) + L"-" +
         std::to_wstring(++counter);
}

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // In a do-while, continue jumps to the FindNextFileW condition, so the search still
      // advances; without this skip the recursion would enter the same directory again.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        // DeleteFileW refuses a read-only file, so its attributes are reset first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  // Succeeds only on an empty directory, hence last, and after the search handle on it is closed.
  RemoveDirectoryW(path.c_str());
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

constexpr wchar_t kOutsideUserFolders[] = L"C:\\KestoScratch";

ScratchDir::ScratchDir(ScratchPlace place) : m_place(place) {
  if (place == ScratchPlace::kOutsideUserFolders) {
    // The folder may already exist, so the result is not checked; a real failure shows below, when
    // the directory inside it cannot be made.
    CreateDirectoryW(kOutsideUserFolders, nullptr);
    m_path = std::wstring(kOutsideUserFolders) + L"\\kesto-test-" + UniqueName();
  } else {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    // A length above the size passed in means that the buffer was too small and holds no path.
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary directory");
    // GetTempPathW's result ends with a backslash, so none is added here.
    m_path = std::wstring(temp, length) + L"kesto-test-" + UniqueName();
  }
  if (!CreateDirectoryW(m_path.c_str(), nullptr)) throw std::runtime_error("cannot create the scratch directory");
}

// Removed through the extended-length form, so that deep trees made by tests go too; the common
// folder outside the user's folders goes with the last of them.
ScratchDir::~ScratchDir() {
  RemoveTree(L"\\\\?\\" + m_path);
  if (m_place == ScratchPlace::kOutsideUserFolders) RemoveDirectoryW(kOutsideUserFolders);
}

bool WriteTestFile(const std::wstring& path, const std::string& content) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                  written == content.size();
  CloseHandle(file);
  return ok;
}

std::string ReadTestFile(const std::wstring& path) {
  // Sharing everything lets a file be read while another handle writes it, provided that handle
  // shares reading.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string content;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) content.append(buffer, read);
  CloseHandle(file);
  return content;
}

RegistrySandbox::RegistrySandbox(HKEY root, REGSAM view)
    : m_root(root), m_view(view), m_subkey(L"Software\\KestoTests\\" + UniqueName()) {
  // Another test process may delete the common parent key while this one creates its subkey
  // under it (the parent goes with the last sandbox); creating again then succeeds.
  LSTATUS status = ERROR_SUCCESS;
  // Up to ten tries, 10 ms apart. The same call creates missing parent keys.
  for (int attempt = 0; attempt < 10; ++attempt) {
    DWORD disposition = 0;
    status = RegCreateKeyExW(root, m_subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view,
                             nullptr, &m_key, &disposition);
    if (status == ERROR_SUCCESS) return;
    Sleep(10);
  }
  throw std::runtime_error("cannot create the sandbox key");
}

RegistrySandbox::~RegistrySandbox() {
  RegCloseKey(m_key);
  HKEY parent = nullptr;
  if (RegOpenKeyExW(m_root, L"Software\\KestoTests", 0, KEY_ALL_ACCESS | m_view, &parent) == ERROR_SUCCESS) {
    // The part after the last backslash, such as 4321-987654-1, since the deletions work relative
    // to the parent.
    const std::wstring name = m_subkey.substr(m_subkey.rfind(L'\\') + 1);
    RegDeleteTreeW(parent, name.c_str());
    // Does not delete a key that has subkeys, so the tree below it goes first.
    RegDeleteKeyExW(parent, name.c_str(), m_view, 0);
    RegCloseKey(parent);
    // The common parent goes with the last sandbox (a key with subkeys is not deleted).
    RegDeleteKeyExW(m_root, L"Software\\KestoTests", m_view, 0);
  }
}

std::u16string RegistrySandbox::KeyPath() const {
  return (m_root == HKEY_LOCAL_MACHINE ? u"HKLM\\" : u"HKCU\\") + Subkey();
}

std::u16string RegistrySandbox::Subkey() const { return std::u16string(m_subkey.begin(), m_subkey.end()); }

void RegistrySandbox::SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) const {
  if (RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), size) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot set a sandbox value");
  }
}

bool RegistrySandbox::GetRaw(const wchar_t* name, DWORD& type, std::string& data) const {
  DWORD size = 0;
  // This call only asks for the size in bytes. A value that grows before the second call makes
  // that one fail, and the result is false.
  if (RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  data.assign(size, '\0');
  if (RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
    return false;
  }
  data.resize(size);
  return true;
}

}  // namespace kesto::testing
