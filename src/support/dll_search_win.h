#pragma once

// Where the libraries of a program may come from. A program run from a Downloads folder may find
// anything beside it: a "version.dll" or "uxtheme.dll" lying there would be loaded, and run with
// the program's rights, whenever a library is looked up by name and the program's folder comes
// first. Every program of the product therefore restricts the search at the very start of its
// entry, before any library is loaded by name:
// - SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32): names are looked up in the system
//   directory only (after the manifest's side-by-side libraries, which Windows keeps in its own
//   protected store). Windows 8, and Windows Vista and 7 with update KB2533623, have it.
// - Where it is missing: SetDllDirectoryW(L"") takes the current directory out of the search, and
//   the libraries that Windows' own components load by name later are loaded now from the system
//   directory by their full path, so that the later lookups by name find them loaded already.
// Header only: the product's programs use it without the installer's library.

#include <windows.h>

#include <cwchar>

namespace kesto {

struct LibraryLoadedByName {
  const wchar_t* fileName;
  const char* why;
};

// The libraries that system components load by name after the program has started, where the
// search cannot be restricted to the system directory. (Libraries on the KnownDLLs list, such as
// user32, shell32, ole32 and oleaut32, always come from the system directory and are not here.)
inline constexpr LibraryLoadedByName kLibrariesLoadedByNameLater[] = {
    {L"uxtheme.dll", "user32 and the common controls load it for themed windows and dialogs"},
    {L"dwmapi.dll", "user32 and uxtheme load it for window frames (Windows Vista and later)"},
    {L"version.dll", "shell32 and the common dialogs load it to read version resources"},
    {L"cryptbase.dll", "advapi32 loads it for random numbers and encryption (Windows 7 and later)"},
    {L"bcrypt.dll", "advapi32's and the cryptographic providers' hashing loads it by name"},
    {L"propsys.dll", "shell32 loads it for the folder browser's property store"},
    {L"userenv.dll", "shell32 loads it for profile folders"},
    {L"profapi.dll", "userenv loads it for profile folders (Windows 7 and later)"},
    {L"ntmarta.dll", "advapi32 loads it to read and write access lists"},
};

// The calls the restriction makes; a test substitutes them.
struct DllSearchCalls {
  BOOL(WINAPI* setDefaultDllDirectories)(DWORD) = nullptr;  // null where the system lacks it
  BOOL(WINAPI* setDllDirectoryW)(LPCWSTR) = nullptr;        // null where the system lacks it
  UINT(WINAPI* getSystemDirectoryW)(LPWSTR, UINT) = nullptr;
  HMODULE(WINAPI* loadLibraryExW)(LPCWSTR, HANDLE, DWORD) = nullptr;
};

// The system's calls; the optional ones are looked up in kernel32.dll, which every process has.
inline DllSearchCalls SystemDllSearchCalls() noexcept {
  DllSearchCalls calls;
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel != nullptr) {
    calls.setDefaultDllDirectories = reinterpret_cast<BOOL(WINAPI*)(DWORD)>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    calls.setDllDirectoryW = reinterpret_cast<BOOL(WINAPI*)(LPCWSTR)>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
  }
  calls.getSystemDirectoryW = &GetSystemDirectoryW;
  calls.loadLibraryExW = &LoadLibraryExW;
  return calls;
}

enum class DllSearch {
  kSystemDirectoryOnly,       // SetDefaultDllDirectories took effect
  kPreloadedFromSystem,       // the fallback: current directory removed, libraries preloaded
};

inline DllSearch RestrictDllSearch(const DllSearchCalls& calls) noexcept {
  constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  if (calls.setDefaultDllDirectories != nullptr && calls.setDefaultDllDirectories(kSearchSystem32)) {
    return DllSearch::kSystemDirectoryOnly;
  }
  if (calls.setDllDirectoryW != nullptr) calls.setDllDirectoryW(L"");
  wchar_t path[MAX_PATH];
  const UINT length = calls.getSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH - 32) return DllSearch::kPreloadedFromSystem;
  if (path[length - 1] != L'\\') path[length] = L'\\', path[length + 1] = L'\0';
  const std::size_t folderLength = std::wcslen(path);
  for (const LibraryLoadedByName& library : kLibrariesLoadedByNameLater) {
    const std::size_t nameLength = std::wcslen(library.fileName);
    if (folderLength + nameLength >= MAX_PATH) continue;
    std::wmemcpy(path + folderLength, library.fileName, nameLength + 1);
    // Kept loaded for the process's life; a library this system lacks is not loaded by name
    // either. LOAD_WITH_ALTERED_SEARCH_PATH: its own dependencies are looked up beside it first.
    calls.loadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return DllSearch::kPreloadedFromSystem;
}

}  // namespace kesto
