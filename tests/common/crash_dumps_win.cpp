/*
 * Finds a program's crash dumps by their file names, reads them into memory and deletes the files.
 * TakeCrashDumps builds its search pattern on the folder that CrashDumpFolder picks by the rights
 * of the test process, then takes the reason from the file name and the bytes from the file. No
 * match gives an empty list; otherwise the result is sorted by path, whatever order the search
 * returned.
 */
#include "common/crash_dumps_win.h"

#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/process_elevation_win.h"

namespace kesto::testing {

std::wstring CrashDumpFolder() {
  wchar_t folder[MAX_PATH];
  // The tool runs with the failing program's rights, which are the test's: an elevated one writes
  // into the maker's folder under Common Files (as every process does under Wine).
  if (ProcessIsElevated()) {
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
    return std::wstring(folder) + L"\\Halvern\\CrashDumps";
  }
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
  return std::wstring(folder) + L"\\CrashDumps";
}

std::vector<WrittenDump> TakeCrashDumps(const std::wstring& programName, DWORD processId) {
  const std::wstring folder = CrashDumpFolder();
  const std::wstring pattern = folder + L"\\" + programName + L".*." + (processId != 0 ? std::to_wstring(processId) : L"*") + L".*.dmp";
  std::vector<WrittenDump> dumps;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return dumps;
  do {
    WrittenDump dump;
    dump.path = folder + L"\\" + found.cFileName;
    // "<program>.<time>.<pid>.<reason>.dmp"
    const std::wstring name = found.cFileName;
    const std::size_t end = name.rfind(L".dmp");
    const std::size_t start = name.rfind(L'.', end - 1) + 1;
    // For "p.exe.7.42.3.dmp" end is 12 and start is 11, so the text between them, "3", becomes the
    // reason. std::stoul throws when that part is no number.
    dump.reason = static_cast<std::uint32_t>(std::stoul(name.substr(start, end - start)));
    std::ifstream file(std::filesystem::path(dump.path), std::ios::binary);
    dump.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // Closed before the delete, which Windows refuses while a handle without delete sharing is
    // open.
    file.close();
    DeleteFileW(dump.path.c_str());
    dumps.push_back(std::move(dump));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(dumps.begin(), dumps.end(), [](const WrittenDump& a, const WrittenDump& b) { return a.path < b.path; });
  return dumps;
}

}  // namespace kesto::testing
