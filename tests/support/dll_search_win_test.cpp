/*
 * Runs RestrictDllSearch against a table of fake system calls and checks which of them it made and
 * with what arguments. The fakes append their arguments to one global record. FakeCalls clears
 * that record while it builds the table, so a test calls it first, then RestrictDllSearch, and
 * reads the record last. The last test needs no fakes and checks the list of libraries itself.
 */
#include "support/dll_search_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kesto {
namespace {

// What the fake calls saw.
struct Recorded {
  std::vector<DWORD> defaultDirectories;
  std::vector<std::wstring> dllDirectories;
  std::vector<std::wstring> loads;
  std::vector<DWORD> loadFlags;
  BOOL defaultDirectoriesResult = TRUE;
};
Recorded g_recorded;

BOOL WINAPI FakeSetDefaultDllDirectories(DWORD flags) {
  g_recorded.defaultDirectories.push_back(flags);
  return g_recorded.defaultDirectoriesResult;
}
BOOL WINAPI FakeSetDllDirectoryW(LPCWSTR path) {
  g_recorded.dllDirectories.push_back(path != nullptr ? path : L"(null)");
  return TRUE;
}
UINT WINAPI FakeGetSystemDirectoryW(LPWSTR buffer, UINT size) {
  const wchar_t folder[] = L"C:\\Windows\\system32";
  // The array size counts the terminator: the path has 19 characters, so 20 must fit, while the
  // length returned below is 19.
  if (size < sizeof(folder) / sizeof(wchar_t)) return 0;
  wcscpy(buffer, folder);
  return static_cast<UINT>(wcslen(folder));
}
HMODULE WINAPI FakeLoadLibraryExW(LPCWSTR path, HANDLE, DWORD flags) {
  g_recorded.loads.push_back(path);
  g_recorded.loadFlags.push_back(flags);
  // No load succeeds here, yet the fallback test expects the whole list in the record, so a failed
  // load must not end the preloading.
  return nullptr;
}

DllSearchCalls FakeCalls(bool withDefaultDirectories) {
  // Drops what an earlier test or loop pass recorded, and sets the result of the first fake back
  // to TRUE.
  g_recorded = Recorded{};
  DllSearchCalls calls;
  if (withDefaultDirectories) calls.setDefaultDllDirectories = &FakeSetDefaultDllDirectories;
  calls.setDllDirectoryW = &FakeSetDllDirectoryW;
  calls.getSystemDirectoryW = &FakeGetSystemDirectoryW;
  calls.loadLibraryExW = &FakeLoadLibraryExW;
  return calls;
}

std::vector<std::wstring> PreloadedPaths() {
  std::vector<std::wstring> paths;
  for (const LibraryLoadedByName& library : kLibrariesLoadedByNameLater) {
    paths.push_back(std::wstring(L"C:\\Windows\\system32\\") + library.fileName);
  }
  return paths;
}

TEST(DllSearch, IsRestrictedToTheSystemDirectoryWhereWindowsCan) {
  const DllSearchCalls calls = FakeCalls(true);
  EXPECT_EQ(RestrictDllSearch(calls), DllSearch::kSystemDirectoryOnly);
  EXPECT_EQ(g_recorded.defaultDirectories, std::vector<DWORD>{0x800u});
  EXPECT_TRUE(g_recorded.dllDirectories.empty());
  EXPECT_TRUE(g_recorded.loads.empty());
}

// Windows XP, and Vista and 7 without the update: the current directory leaves the search and the
// libraries that system components load by name are loaded from the system directory first. The
// same when the call exists but fails.
TEST(DllSearch, FallsBackToPreloadingFromTheSystemDirectory) {
  for (const bool callExists : {false, true}) {
    const DllSearchCalls calls = FakeCalls(callExists);
    // Must follow FakeCalls, which resets it. It matters only in the second pass, where the call
    // exists and reports failure.
    g_recorded.defaultDirectoriesResult = FALSE;
    EXPECT_EQ(RestrictDllSearch(calls), DllSearch::kPreloadedFromSystem);
    EXPECT_EQ(g_recorded.dllDirectories, std::vector<std::wstring>{L""});
    EXPECT_EQ(g_recorded.loads, PreloadedPaths());
    for (DWORD flags : g_recorded.loadFlags) EXPECT_EQ(flags, static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH));
  }
}

// The list names each library once, by a plain file name, with its reason.
TEST(DllSearch, ListNamesEachLibraryOnceWithItsReason) {
  std::vector<std::wstring> seen;
  for (const LibraryLoadedByName& library : kLibrariesLoadedByNameLater) {
    // The name is appended to the system directory, so it must not carry a path of its own.
    const std::wstring name = library.fileName;
    EXPECT_EQ(name.find_first_of(L"\\/:"), std::wstring::npos) << std::string(name.begin(), name.end());
    EXPECT_EQ(name.substr(name.size() - 4), L".dll");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0);
    EXPECT_GT(std::strlen(library.why), 10u);
    seen.push_back(name);
  }
}

}  // namespace
}  // namespace kesto
