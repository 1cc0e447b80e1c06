#include "uninst_removal.h"

#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "product_console.h"
#include "support/scoped_handle_win.h"

namespace kesto::product {
namespace {

using QueryImageNameFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

}  // namespace

void EndProcesses(const std::wstring& program) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto queryImageName = kernel == nullptr ? nullptr
                                                : reinterpret_cast<QueryImageNameFunction>(reinterpret_cast<void*>(
                                                      GetProcAddress(kernel, "QueryFullProcessImageNameW")));
  if (queryImageName == nullptr) return;  // Windows XP: the files in use are deleted at the restart
  const UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) continue;
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                           entry.th32ProcessID));
    if (!process) continue;
    wchar_t image[32768];
    DWORD length = static_cast<DWORD>(std::size(image));
    if (queryImageName(process.Get(), 0, image, &length) && SamePath(std::wstring_view(image, length), program)) {
      WriteLine("Ending process " + std::to_string(entry.th32ProcessID) + ": " + AsciiText(program));
      if (TerminateProcess(process.Get(), 1)) WaitForSingleObject(process.Get(), 10000);
    }
  }
}

bool Removal::DeleteFileEntry(const std::wstring& path) {
  if (!SamePath(path, m_ownPath)) {
    if (DeleteFileW(path.c_str())) {
      ++m_removedFiles;
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    // The installation writes hidden system files (the parameter file) and may have made files
    // read-only.
    if (error == ERROR_ACCESS_DENIED && SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) &&
        DeleteFileW(path.c_str())) {
      ++m_removedFiles;
      return true;
    }
  }
  DeleteAtRestart(path);
  return false;
}

void Removal::DeleteDirectoryEntry(const std::wstring& path) {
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

void Removal::DeleteDirectoryEntries(std::vector<std::wstring> directories, const std::wstring& lastFile) {
  std::stable_sort(directories.begin(), directories.end(),
                   [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
  for (const std::wstring& directory : directories) {
    // The folders around the file that goes last go after it.
    if (!lastFile.empty() && IsBelow(lastFile, directory)) {
      m_deferred.push_back(directory);
      continue;
    }
    DeleteDirectoryEntry(directory);
  }
}

void Removal::DeleteRegistryKey(const std::wstring& path) {
  const LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return;
  WriteLine("Could not remove the registry key HKEY_LOCAL_MACHINE\\" + AsciiText(path) + ": error " +
            std::to_string(status) + ".");
  m_failed = true;
}

void Removal::Report() const {
  WriteLine("Removed " + std::to_string(m_removedFiles) + " files and " + std::to_string(m_removedDirectories) +
            " directories.");
  for (const std::wstring& path : m_scheduled) WriteLine("Removed at the next restart: " + AsciiText(path));
}

bool Removal::IsScheduled(std::wstring_view path) const {
  return std::any_of(m_scheduled.begin(), m_scheduled.end(), [&](const std::wstring& p) { return SamePath(p, path); });
}

// Whether everything in the directory is deleted at the restart.
bool Removal::HoldsOnlyScheduled(const std::wstring& directory) const {
  WIN32_FIND_DATAW found;
  const UniqueFindHandle search(FindFirstFileW((directory + L"\\*").c_str(), &found));
  if (!search) return false;
  bool onlyScheduled = true;
  do {
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    if (!IsScheduled(directory + L"\\" + found.cFileName)) onlyScheduled = false;
  } while (onlyScheduled && FindNextFileW(search.Get(), &found));
  return onlyScheduled;
}

namespace {

// The folders a standard user can change, in their long forms: every user profile (the folder
// above this user's) and the temporary folder.
std::vector<std::wstring> UserWritableFolders() {
  std::vector<std::wstring> folders;
  const auto add = [&folders](std::wstring folder) {
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    if (folder.empty()) return;
    wchar_t longForm[32768];
    const DWORD length = GetLongPathNameW(folder.c_str(), longForm, 32768);
    folders.push_back(length > 0 && length < 32768 ? std::wstring(longForm, length) : folder);
  };
  wchar_t profile[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile))) {
    const std::wstring own(profile);
    const std::size_t slash = own.rfind(L'\\');
    if (slash != std::wstring::npos && slash > 2) add(own.substr(0, slash));
    add(own);
  }
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD tempLength = GetTempPathW(MAX_PATH + 1, temp);
  if (tempLength > 0 && tempLength <= MAX_PATH) add(std::wstring(temp, tempLength));
  return folders;
}

}  // namespace

bool Removal::DeleteAtRestart(const std::wstring& path) {
  // A deletion at the next restart runs as the system: a path that a standard user can replace by
  // a link meanwhile is never scheduled.
  for (const std::wstring& folder : UserWritableFolders()) {
    if (SamePath(path, folder) || IsBelow(path, folder)) {
      WriteLine("Not deleted at the next restart (it lies in a folder that a standard user can change): " +
                AsciiText(path) + ".");
      m_failed = true;
      return false;
    }
  }
  if (MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    m_scheduled.push_back(path);
    return true;
  }
  WriteLine("Could not remove " + AsciiText(path) + ": error " + std::to_string(GetLastError()) + ".");
  m_failed = true;
  return false;
}

bool Removal::FinishJournal(const Journal& journal, const std::wstring& lastFile) {
  DeleteDirectoryEntries(journal.directories, lastFile);
  // The entry goes last, and only when everything else is gone or goes at the restart: otherwise
  // the removal can be started again. Only the parameter file that holds its journal goes after
  // it (with the folders around it), for the same reason.
  if (!Failed()) {
    for (const std::wstring& key : journal.registryKeys) DeleteRegistryKey(key);
  }
  if (!Failed() && !lastFile.empty()) {
    DeleteFileEntry(lastFile);
    for (const std::wstring& directory : m_deferred) DeleteDirectoryEntry(directory);
  }
  Report();
  if (Failed()) {
    WriteLine("Halvern Kesto was not removed completely; the uninstall entry stays.");
    return false;
  }
  return true;
}

void LeaveAndEndProcesses(const Journal& journal) {
  // Out of the directories it removes.
  wchar_t systemDirectory[MAX_PATH];
  if (GetSystemDirectoryW(systemDirectory, MAX_PATH) != 0) SetCurrentDirectoryW(systemDirectory);
  for (const std::wstring& program : journal.killProcesses) EndProcesses(program);
}

unsigned Remove(const std::wstring& keyName) {
  Journal journal;
  if (!LoadJournal(keyName, journal)) return kFailed;

  WriteLine("Removing Halvern Kesto (" + AsciiText(keyName) + ")");
  LeaveAndEndProcesses(journal);
  Removal removal(OwnPath());
  // The parameter file goes after the entry that names it: a removal that fails before can be
  // started again and still finds its journal.
  std::wstring lastFile;
  for (const std::wstring& file : journal.files) {
    if (!journal.paramFile.empty() && SamePath(file, journal.paramFile)) {
      lastFile = file;
    } else {
      removal.DeleteFileEntry(file);
    }
  }
  if (!removal.FinishJournal(journal, lastFile)) return kFailed;
  WriteLine("Halvern Kesto was removed.");
  return 0;
}

}  // namespace kesto::product
