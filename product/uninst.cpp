// uninst.exe: the uninstaller of Halvern Kesto. Windows starts it from the product's uninstall
// entry with the entry's quoted key name; it then carries out the uninstall journal that the
// installation stored in the entry ("UninstallParam", or the parameter file it names): it ends the
// product's processes ("-killProc="), deletes the files ("-delFile=") and the directories
// ("-delDir=", deepest first, only when empty), and finally the entry itself ("-delRegKey="). What
// cannot be deleted now (its own file, files in use) is deleted at the next restart. It deletes
// nothing the journal does not name. The upgrade run started by a newer installer ("-mode=upgrade")
// is not part of this build: it refuses it.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "product_console.h"

namespace {

using kesto::product::AsciiText;
using kesto::product::WriteLine;

// A failure without detail text, as newer installers read uninstaller results.
constexpr int kFailed = 0x100000;

constexpr wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr std::wstring_view kMachineRoot = L"HKEY_LOCAL_MACHINE\\";

struct Journal {
  std::vector<std::wstring> killProcesses;
  std::vector<std::wstring> files;
  std::vector<std::wstring> directories;
  std::vector<std::wstring> registryKeys;  // below HKEY_LOCAL_MACHINE
  std::wstring paramFile;
  bool malformed = false;
};

// The entries ' "-name=value"', one after the other.
Journal ParseJournal(std::wstring_view text) {
  Journal journal;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t' || text[i] == L'\r' || text[i] == L'\n')) ++i;
    if (i >= text.size()) break;
    const std::size_t close = text.find(L'"', i + 1);
    if (text[i] != L'"' || close == std::wstring_view::npos) {
      journal.malformed = true;
      break;
    }
    const std::wstring_view entry = text.substr(i + 1, close - i - 1);
    i = close + 1;
    const std::size_t equals = entry.find(L'=');
    if (entry.empty() || entry[0] != L'-' || equals == std::wstring_view::npos) {
      journal.malformed = true;
      break;
    }
    const std::wstring_view name = entry.substr(1, equals - 1);
    const std::wstring value(entry.substr(equals + 1));
    if (value.empty()) continue;
    if (name == L"killProc") {
      journal.killProcesses.push_back(value);
    } else if (name == L"delFile") {
      journal.files.push_back(value);
    } else if (name == L"delDir") {
      journal.directories.push_back(value);
    } else if (name == L"delRegKey") {
      if (value.size() > kMachineRoot.size() && value.compare(0, kMachineRoot.size(), kMachineRoot) == 0) {
        journal.registryKeys.push_back(value.substr(kMachineRoot.size()));
      }
    } else if (name == L"paramFile") {
      journal.paramFile = value;
    }
    // "-workDir=" and parameters of later versions name nothing to delete.
  }
  return journal;
}

bool SamePath(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::wstring OwnPath() {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length < buffer.size() ? length : 0);
  return buffer;
}

// The uninstall entry's journal: its "UninstallParam" value, as stored (REG_SZ).
bool ReadEntryJournal(const std::wstring& keyName, std::wstring& journal, LSTATUS& status) {
  HKEY key = nullptr;
  status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kUninstallRoot + keyName).c_str(), 0, KEY_QUERY_VALUE, &key);
  if (status != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  status = RegQueryValueExW(key, L"UninstallParam", nullptr, &type, nullptr, &size);
  if (status == ERROR_SUCCESS && type != REG_SZ) status = ERROR_INVALID_DATA;
  if (status == ERROR_SUCCESS) {
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key, L"UninstallParam", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    text.resize(std::min<std::size_t>(size / sizeof(wchar_t), text.size()));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    journal = std::move(text);
  }
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// The parameter file: the UTF-16LE byte-order mark, then the journal.
bool ReadParamFile(const std::wstring& path, std::wstring& journal, DWORD& error) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  LARGE_INTEGER size{};
  bool read = GetFileSizeEx(file, &size) && size.QuadPart >= 2 && size.QuadPart < 64 * 1024 * 1024;
  std::string bytes;
  if (read) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    read = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size();
  }
  error = read ? ERROR_SUCCESS : GetLastError();
  CloseHandle(file);
  if (!read || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE) {
    if (error == ERROR_SUCCESS) error = ERROR_INVALID_DATA;
    return false;
  }
  journal.assign((bytes.size() - 2) / 2, L'\0');
  for (std::size_t i = 0; i < journal.size(); ++i) {
    journal[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                      (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
  }
  return true;
}

using QueryImageNameFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

// Ends every process started from the program's path (the product must not hold its files).
void EndProcesses(const std::wstring& program) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto queryImageName = kernel == nullptr ? nullptr
                                                : reinterpret_cast<QueryImageNameFunction>(reinterpret_cast<void*>(
                                                      GetProcAddress(kernel, "QueryFullProcessImageNameW")));
  if (queryImageName == nullptr) return;  // Windows XP: the files in use are deleted at the restart
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) continue;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                       entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t image[32768];
    DWORD length = static_cast<DWORD>(std::size(image));
    if (queryImageName(process, 0, image, &length) && SamePath(std::wstring_view(image, length), program)) {
      WriteLine("Ending process " + std::to_string(entry.th32ProcessID) + ": " + AsciiText(program));
      if (TerminateProcess(process, 1)) WaitForSingleObject(process, 10000);
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

class Removal {
 public:
  explicit Removal(std::wstring ownPath) : m_ownPath(std::move(ownPath)) {}

  void DeleteFileEntry(const std::wstring& path) {
    if (!SamePath(path, m_ownPath)) {
      if (DeleteFileW(path.c_str())) {
        ++m_removedFiles;
        return;
      }
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
      // The installation writes hidden system files (the parameter file) and may have made files
      // read-only.
      if (error == ERROR_ACCESS_DENIED && SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) &&
          DeleteFileW(path.c_str())) {
        ++m_removedFiles;
        return;
      }
    }
    DeleteAtRestart(path);
  }

  void DeleteDirectoryEntry(const std::wstring& path) {
    if (RemoveDirectoryW(path.c_str())) {
      ++m_removedDirectories;
      return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    // Emptied only at the restart: it goes after what leaves it then.
    if (error == ERROR_DIR_NOT_EMPTY && !HoldsOnlyScheduled(path)) {
      WriteLine("Kept directory " + AsciiText(path) + ": it holds files the installation did not write.");
      return;
    }
    DeleteAtRestart(path);
  }

  void DeleteRegistryKey(const std::wstring& path) {
    const LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return;
    WriteLine("Could not remove the registry key HKEY_LOCAL_MACHINE\\" + AsciiText(path) + ": error " +
              std::to_string(status) + ".");
    m_failed = true;
  }

  void Report() const {
    WriteLine("Removed " + std::to_string(m_removedFiles) + " files and " + std::to_string(m_removedDirectories) +
              " directories.");
    for (const std::wstring& path : m_scheduled) WriteLine("Removed at the next restart: " + AsciiText(path));
  }

  bool Failed() const { return m_failed; }

 private:
  bool IsScheduled(std::wstring_view path) const {
    return std::any_of(m_scheduled.begin(), m_scheduled.end(), [&](const std::wstring& p) { return SamePath(p, path); });
  }

  // Whether everything in the directory is deleted at the restart.
  bool HoldsOnlyScheduled(const std::wstring& directory) const {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool onlyScheduled = true;
    do {
      const std::wstring_view name(found.cFileName);
      if (name == L"." || name == L"..") continue;
      if (!IsScheduled(directory + L"\\" + found.cFileName)) onlyScheduled = false;
    } while (onlyScheduled && FindNextFileW(search, &found));
    FindClose(search);
    return onlyScheduled;
  }

  void DeleteAtRestart(const std::wstring& path) {
    if (MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
      m_scheduled.push_back(path);
      return;
    }
    WriteLine("Could not remove " + AsciiText(path) + ": error " + std::to_string(GetLastError()) + ".");
    m_failed = true;
  }

  std::wstring m_ownPath;
  std::vector<std::wstring> m_scheduled;
  unsigned m_removedFiles = 0;
  unsigned m_removedDirectories = 0;
  bool m_failed = false;
};

int Remove(const std::wstring& keyName) {
  if (keyName.empty() || keyName.find(L'\\') != std::wstring::npos) {
    WriteLine("Not an uninstall entry of this product: " + AsciiText(keyName));
    return kFailed;
  }
  std::wstring text;
  LSTATUS status = ERROR_SUCCESS;
  if (!ReadEntryJournal(keyName, text, status)) {
    WriteLine("The uninstall entry " + AsciiText(keyName) + " could not be read (error " + std::to_string(status) +
              "); nothing was removed.");
    return kFailed;
  }
  Journal journal = ParseJournal(text);
  if (!journal.paramFile.empty()) {
    DWORD error = 0;
    if (!ReadParamFile(journal.paramFile, text, error)) {
      WriteLine("The parameter file " + AsciiText(journal.paramFile) + " could not be read (error " +
                std::to_string(error) + "); nothing was removed.");
      return kFailed;
    }
    journal = ParseJournal(text);
  }
  if (journal.malformed) {
    WriteLine("The uninstall entry " + AsciiText(keyName) + " holds no valid journal; nothing was removed.");
    return kFailed;
  }

  WriteLine("Removing Halvern Kesto (" + AsciiText(keyName) + ")");
  // Out of the directories it removes.
  wchar_t systemDirectory[MAX_PATH];
  if (GetSystemDirectoryW(systemDirectory, MAX_PATH) != 0) SetCurrentDirectoryW(systemDirectory);

  for (const std::wstring& program : journal.killProcesses) EndProcesses(program);
  Removal removal(OwnPath());
  for (const std::wstring& file : journal.files) removal.DeleteFileEntry(file);
  std::stable_sort(journal.directories.begin(), journal.directories.end(),
                   [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
  for (const std::wstring& directory : journal.directories) removal.DeleteDirectoryEntry(directory);
  // The entry goes last, and only when everything else is gone or goes at the restart: otherwise
  // the removal can be started again.
  if (!removal.Failed()) {
    for (const std::wstring& key : journal.registryKeys) removal.DeleteRegistryKey(key);
  }
  removal.Report();
  if (removal.Failed()) {
    WriteLine("Halvern Kesto was not removed completely; the uninstall entry stays.");
    return kFailed;
  }
  WriteLine("Halvern Kesto was removed.");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace kesto::product;
  WriteLine(std::string("Halvern Kesto ") + KESTO_PRODUCT_VERSION + " uninstaller (uninst.exe, " + kBitness + ")");
  if (argc < 2) {
    WriteLine("Windows starts it from the product's uninstall entry; it is not meant to be run by hand.");
    return 0;
  }
  if (argc == 2 && argv[1][0] != L'-') return Remove(argv[1]);
  WriteLine("This build of the uninstaller cannot carry out upgrade runs yet; nothing was changed.");
  WriteLine("Requested: " + ArgumentsText(argc, argv));
  return kFailed;
}
