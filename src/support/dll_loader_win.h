#pragma once

// Run-time loading of optional system libraries and their functions. A concrete loader names its
// library and load flags and declares one entry per function; a function is resolved on first use
// and a failed resolution is kept, so later requests fail the same way without asking again.
// Libraries are taken from the system directory, never from the program's folder.
//
// "kernel32.dll" and "ntdll.dll" are in every process from its start. Their loaders still load them
// by their full path in the system directory, as every loader does: for a module that is already
// loaded, LoadLibraryEx only counts one more reference to it, so the loader's FreeLibrary stays
// balanced, no loader ever holds a module it did not load, and the name can never resolve to
// another file. A lookup through them therefore gives the same address as GetProcAddress on
// GetModuleHandle's module did, and none fails for want of a library.

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

#include "support/last_error_keeper_win.h"
#include "support/lazy_singleton.h"
#include "support/no_copy.h"

namespace ZARoz {

// Loads a library by its full path in the system directory of this process's bitness (what
// DllLoader does with kAlteredSearchPath | kSystemDirectory). Null on failure, with the thread's
// last error set; throws nothing.
HMODULE LoadFromSystemDirectory(const wchar_t* fileName) noexcept;

class DllLoader : kesto::NoCopy {
 public:
  // Load flags.
  static constexpr std::uint32_t kQuiet = 1;              // a failed load leaves the module null
  static constexpr std::uint32_t kAlteredSearchPath = 2;  // LOAD_WITH_ALTERED_SEARCH_PATH
  static constexpr std::uint32_t kSystemDirectory = 4;    // with 2: from the system directory

  virtual ~DllLoader();

  HMODULE Module() const noexcept { return m_hDll; }

 protected:
  DllLoader() = default;
  // Loads the library. Raises WinApiError "GetSystemDirectory()" / "GetSystemWow64Directory()" or
  // "LoadLibraryEx()" unless the quiet flag is set.
  void Init(const wchar_t* fileName, std::uint32_t flags);

 private:
  friend class DllEntry;
  HMODULE m_hDll = nullptr;
  std::mutex m_resolveLock;
};

// One function of a loader.
class DllEntry {
 public:
  DllEntry(DllLoader& owner, const char* name) noexcept : m_owner(owner), m_name(name) {}
  DllEntry(const DllEntry&) = delete;
  DllEntry& operator=(const DllEntry&) = delete;

  // The address; raises WinApiError "GetProcAddress(<name>)" with the recorded code when the
  // function cannot be resolved.
  void* Address();
  // The address, or null when the function cannot be resolved.
  void* TryAddress() noexcept;
  const char* Name() const noexcept { return m_name; }
  void* TryGetOrAddress() noexcept { return TryAddress(); }
  // The error of a failed resolution; 0 while none.
  DWORD Error() const noexcept { return m_error; }

 private:
  DllLoader& m_owner;
  const char* m_name;
  void* m_address = nullptr;
  DWORD m_error = 0;
};

template <class Fn>
class DllFunction : public DllEntry {
 public:
  using DllEntry::DllEntry;
  Fn Get() { return reinterpret_cast<Fn>(Address()); }
  Fn TryGet() noexcept { return reinterpret_cast<Fn>(TryAddress()); }
  Fn TryGetOrAddress() noexcept { return TryGet(); }
  template <class... Args>
  auto operator()(Args&&... args) {
    return Get()(std::forward<Args>(args)...);
  }
};

// "Advapi32.dll", flags 6.
class Advapi32Dll : public DllLoader {
 public:
  Advapi32Dll();
  DllFunction<LSTATUS(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD)> RegDeleteKeyExW{*this, "RegDeleteKeyExW"};
  DllFunction<BOOL(WINAPI*)(SC_HANDLE, DWORD, void*)> NotifyServiceStatusChangeW{*this,
                                                                              "NotifyServiceStatusChangeW"};
  DllFunction<LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, const SECURITY_ATTRIBUTES*, PHKEY,
                               LPDWORD, HANDLE, void*)>
      RegCreateKeyTransactedW{*this, "RegCreateKeyTransactedW"};
  DllFunction<LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY, HANDLE, void*)> RegOpenKeyTransactedW{
      *this, "RegOpenKeyTransactedW"};
};

// "KtmW32.dll", flags 7 (quiet).
class KtmW32Dll : public DllLoader {
 public:
  KtmW32Dll();
  DllFunction<HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPGUID, DWORD, DWORD, DWORD, DWORD, LPWSTR)> CreateTransaction{
      *this, "CreateTransaction"};
  DllFunction<HANDLE(WINAPI*)(DWORD, LPGUID)> OpenTransaction{*this, "OpenTransaction"};
  DllFunction<BOOL(WINAPI*)(HANDLE, LPGUID)> GetTransactionId{*this, "GetTransactionId"};
  DllFunction<BOOL(WINAPI*)(HANDLE, PDWORD, PDWORD, PDWORD, PDWORD, DWORD, LPWSTR)> GetTransactionInformation{
      *this, "GetTransactionInformation"};
  DllFunction<BOOL(WINAPI*)(HANDLE, DWORD, DWORD, DWORD, LPWSTR)> SetTransactionInformation{
      *this, "SetTransactionInformation"};
  DllFunction<BOOL(WINAPI*)(HANDLE)> CommitTransaction{*this, "CommitTransaction"};
  DllFunction<BOOL(WINAPI*)(HANDLE)> CommitTransactionAsync{*this, "CommitTransactionAsync"};
  DllFunction<BOOL(WINAPI*)(HANDLE)> RollbackTransaction{*this, "RollbackTransaction"};
  DllFunction<BOOL(WINAPI*)(HANDLE)> RollbackTransactionAsync{*this, "RollbackTransactionAsync"};
};

// "Kernel32.dll", flags 6. Functions that Windows XP lacks (or that only some of its editions
// have) are looked up here, never imported.
class Kernel32Dll : public DllLoader {
 public:
  Kernel32Dll();
  DllFunction<BOOL(WINAPI*)(HANDLE, PBOOL)> IsWow64Process{*this, "IsWow64Process"};
  DllFunction<BOOL(WINAPI*)(PVOID*)> Wow64DisableWow64FsRedirection{*this, "Wow64DisableWow64FsRedirection"};
  DllFunction<BOOL(WINAPI*)(PVOID)> Wow64RevertWow64FsRedirection{*this, "Wow64RevertWow64FsRedirection"};
  DllFunction<int(WINAPI*)(LPCWSTR, int, LPCWSTR, int, BOOL)> CompareStringOrdinal{*this, "CompareStringOrdinal"};
  DllFunction<DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD)> GetFinalPathNameByHandleW{*this,
                                                                                      "GetFinalPathNameByHandleW"};
  DllFunction<BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD)> GetFileInformationByHandleEx{
      *this, "GetFileInformationByHandleEx"};
  DllFunction<BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD)> SetFileInformationByHandle{*this,
                                                                                  "SetFileInformationByHandle"};
  // Windows Vista: the path of a process's program.
  DllFunction<BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD)> QueryFullProcessImageNameW{*this,
                                                                                        "QueryFullProcessImageNameW"};
  // Windows Vista: the list of the handles a child inherits.
  DllFunction<BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T)> InitializeProcThreadAttributeList{
      *this, "InitializeProcThreadAttributeList"};
  DllFunction<BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T)>
      UpdateProcThreadAttribute{*this, "UpdateProcThreadAttribute"};
  DllFunction<void(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST)> DeleteProcThreadAttributeList{
      *this, "DeleteProcThreadAttributeList"};
};

// "ntdll.dll", flags 7 (quiet). The native functions' structures belong to their callers, so the
// entries give addresses that the caller casts (DllEntry::TryAddress).
class NtdllDll : public DllLoader {
 public:
  NtdllDll();
  DllFunction<ULONG(WINAPI*)(LONG)> RtlNtStatusToDosError{*this, "RtlNtStatusToDosError"};
  DllEntry NtQueryVolumeInformationFile{*this, "NtQueryVolumeInformationFile"};
  DllEntry NtQueryObject{*this, "NtQueryObject"};
  DllEntry NtSetInformationFile{*this, "NtSetInformationFile"};
  DllEntry RtlCompareUnicodeString{*this, "RtlCompareUnicodeString"};
  DllFunction<LONG(NTAPI*)(OSVERSIONINFOEXW*)> RtlGetVersion{*this, "RtlGetVersion"};
  DllFunction<LONG(NTAPI*)(OSVERSIONINFOEXW*, ULONG, ULONGLONG)> RtlVerifyVersionInfo{*this,
                                                                                      "RtlVerifyVersionInfo"};
};

// "version.dll", flags 7 (quiet): the version resources of files.
class VersionDll : public DllLoader {
 public:
  VersionDll();
  DllFunction<DWORD(WINAPI*)(LPCWSTR, LPDWORD)> GetFileVersionInfoSizeW{*this, "GetFileVersionInfoSizeW"};
  DllFunction<BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID)> GetFileVersionInfoW{*this, "GetFileVersionInfoW"};
  DllFunction<BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT)> VerQueryValueW{*this, "VerQueryValueW"};
};

// "netapi32.dll", flags 7 (quiet): the workstation's answer about the Windows version.
class Netapi32Dll : public DllLoader {
 public:
  Netapi32Dll();
  DllFunction<DWORD(WINAPI*)(LPWSTR, DWORD, LPBYTE*)> NetWkstaGetInfo{*this, "NetWkstaGetInfo"};
  DllFunction<DWORD(WINAPI*)(LPVOID)> NetApiBufferFree{*this, "NetApiBufferFree"};
};

// "userenv.dll", flags 6: the user's profile folder (a base of temporary directories).
class UserenvDll : public DllLoader {
 public:
  UserenvDll();
  DllFunction<BOOL(WINAPI*)(HANDLE, LPWSTR, LPDWORD)> GetUserProfileDirectoryW{*this, "GetUserProfileDirectoryW"};
  DllFunction<BOOL(WINAPI*)(LPWSTR, LPDWORD)> GetProfilesDirectoryW{*this, "GetProfilesDirectoryW"};
};

// "comctl32.dll", flags 1 (quiet), by its name: the Common Controls 6 that the program's manifest
// asks for come from Windows' side-by-side store only for a load by name (the system directory
// holds version 5). With the search restricted to the system directory at the program's start
// (support/dll_search_win.h), the name reaches nothing else.
class Comctl32Dll : public DllLoader {
 public:
  Comctl32Dll();
  DllFunction<BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*)> InitCommonControlsEx{*this, "InitCommonControlsEx"};
  DllFunction<BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR)> SetWindowSubclass{*this, "SetWindowSubclass"};
  DllFunction<BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR)> RemoveWindowSubclass{*this, "RemoveWindowSubclass"};
  DllFunction<LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM)> DefSubclassProc{*this, "DefSubclassProc"};
};

// "RstrtMgr.dll", flags 7 (quiet). Created only on Windows 6.0 and later.
class RstrtMgrDll : public DllLoader {
 public:
  RstrtMgrDll();
  DllFunction<DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*)> RmStartSession{*this, "RmStartSession"};
  DllFunction<DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, void*, UINT, LPCWSTR*)> RmRegisterResources{
      *this, "RmRegisterResources"};
  DllFunction<DWORD(WINAPI*)(DWORD, UINT*, UINT*, void*, LPDWORD)> RmGetList{*this, "RmGetList"};
  DllFunction<DWORD(WINAPI*)(DWORD)> RmEndSession{*this, "RmEndSession"};
};

// The process-wide loaders: each library is loaded on first use and kept until the process ends.
class DelayLoadAdvapi32Dll : public kesto::LazySingleton<DelayLoadAdvapi32Dll> {
 public:
  Advapi32Dll dll;
};
class DelayLoadKtmW32Dll : public kesto::LazySingleton<DelayLoadKtmW32Dll> {
 public:
  KtmW32Dll dll;
};
class DelayLoadKernel32Dll : public kesto::LazySingleton<DelayLoadKernel32Dll> {
 public:
  Kernel32Dll dll;
};
class DelayLoadNtdllDll : public kesto::LazySingleton<DelayLoadNtdllDll> {
 public:
  NtdllDll dll;
};
class DelayLoadVersionDll : public kesto::LazySingleton<DelayLoadVersionDll> {
 public:
  VersionDll dll;
};
class DelayLoadUserenvDll : public kesto::LazySingleton<DelayLoadUserenvDll> {
 public:
  UserenvDll dll;
};
class DelayLoadComctl32Dll : public kesto::LazySingleton<DelayLoadComctl32Dll> {
 public:
  Comctl32Dll dll;
};
class DelayLoadNetapi32Dll : public kesto::LazySingleton<DelayLoadNetapi32Dll> {
 public:
  Netapi32Dll dll;
};
class DelayLoadRstrtMgrDll : public kesto::LazySingleton<DelayLoadRstrtMgrDll> {
 public:
  DelayLoadRstrtMgrDll();
  ~DelayLoadRstrtMgrDll();
  // Null before Windows 6.0.
  RstrtMgrDll* dll = nullptr;
};

// The address of a function of one of the process-wide loaders (Holder: DelayLoadKernel32Dll,
// DelayLoadNtdllDll, ...), or null when it cannot be had: the library or the function is missing,
// or the loader could not be created. Never raises; the thread's last error survives. For code
// that goes on without the function:
//   auto query = TryLookUp<DelayLoadNtdllDll>(&NtdllDll::NtQueryObject);        // void*
//   auto isWow64 = TryLookUp<DelayLoadKernel32Dll>(&Kernel32Dll::IsWow64Process);  // typed
template <class Holder, class Dll, class Entry>
auto TryLookUp(Entry Dll::*entry) noexcept {
  kesto::LastErrorKeeper keep;
  using Result = decltype((std::declval<Dll&>().*entry).TryGetOrAddress());
  try {
    Dll& dll = Holder::Get().dll;
    return (dll.*entry).TryGetOrAddress();
  } catch (...) {
    return Result{};
  }
}

// Optional kernel32 functions, looked up once per process in the loaded "kernel32.dll"; each is
// null when the system lacks it.
struct NcDllKernel32 {
  BOOL(WINAPI* GetFileInformationByHandleEx)(HANDLE, int, LPVOID, DWORD) = nullptr;
  DWORD(WINAPI* GetFinalPathNameByHandleW)(HANDLE, LPWSTR, DWORD, DWORD) = nullptr;
  DWORD(WINAPI* GetTempPath2W)(DWORD, LPWSTR) = nullptr;
  ULONGLONG(WINAPI* GetTickCount64)() = nullptr;
  BOOL(WINAPI* GetVolumeInformationByHandleW)(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR,
                                              DWORD) = nullptr;
  // The WOW64 functions: Windows XP has them (IsWow64Process from its second service pack), older
  // systems and some 32-bit editions do not.
  BOOL(WINAPI* IsWow64Process)(HANDLE, PBOOL) = nullptr;
  void(WINAPI* GetNativeSystemInfo)(LPSYSTEM_INFO) = nullptr;
  UINT(WINAPI* GetSystemWow64DirectoryW)(LPWSTR, UINT) = nullptr;
};

class NcDllKernel32DelayLoad {
 public:
  static const NcDllKernel32& Get();
};

}  // namespace ZARoz
