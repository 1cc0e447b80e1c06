/*
 * Loads system libraries and resolves their functions on demand. Each concrete loader calls Init
 * once from its constructor, and its DllEntry members read the module handle only when they are
 * asked for an address. Failure takes one of two ways: a WinApiError, or a null that the caller
 * has to check. The kernel32 table at the end stands apart, since it fills all its slots in one go
 * and owns no module.
 */
#include "support/dll_loader_win.h"

#include "support/ensure.h"
#include "support/exceptions.h"
#include "support/last_error_keeper_win.h"
#include "support/nc_string.h"
#include "support/scoped_handle_win.h"
#include "support/system_paths_win.h"
#include "support/text_convert.h"
#include "support/windows_6_win.h"
#include "support/win_text_win.h"

namespace ZARoz {
namespace {

using kesto::ncstring;

// The folder that holds the system's libraries of this process's bitness. A 32-bit process asks
// for the 32-bit system directory (SysWOW64 on 64-bit Windows; on 32-bit Windows the call is not
// implemented and System32 is the one); a 64-bit process loads from System32. False with the
// failure raised or, quietly, reported.
bool SystemLibraryDirectory(ncstring& directory, bool quiet) {
  DWORD error = 0;
  const char16_t* callName = u"GetSystemDirectory()";
#if !defined(_WIN64)
  ncstring found = kesto::SystemWow64Directory(&error);
  // Only a system without the call falls back to System32; any other failure is reported under the
  // WOW64 name.
  if (found.empty() && error == ERROR_CALL_NOT_IMPLEMENTED) {
    found = kesto::SystemDirectory(&error);
  } else {
    callName = u"GetSystemWow64Directory()";
  }
#else
  ncstring found = kesto::SystemDirectory(&error);
#endif
  if (found.empty()) {
    // An empty result without an error code still has to give the exception a code other than
    // zero.
    if (error == 0) error = ERROR_INSUFFICIENT_BUFFER;
    if (quiet) return false;
    throw kesto::WinApiError(error, callName);
  }
  directory = std::move(found);
  return true;
}

}  // namespace

HMODULE LoadFromSystemDirectory(const wchar_t* fileName) noexcept {
  try {
    ncstring path;
    if (!SystemLibraryDirectory(path, true)) {
      // Replaces whatever the directory lookup left, so callers see one fixed code for this case.
      SetLastError(ERROR_PATH_NOT_FOUND);
      return nullptr;
    }
    if (!path.ends_with(u'\\')) path += u'\\';
    path += kesto::FromWinText(fileName);
    // With a full path, this flag makes the search for the library's own dependencies start in its
    // folder, the system directory.
    return LoadLibraryExW(kesto::WinText(path), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

DllLoader::~DllLoader() {
  if (m_hDll != nullptr) {
    kesto::UniqueModule(m_hDll).Reset();
    m_hDll = nullptr;
  }
}

void DllLoader::Init(const wchar_t* fileName, std::uint32_t flags) {
  // A second load would overwrite the handle and lose the reference the destructor has to release.
  // After a quiet failure the handle is still null, so this check passes.
  if (m_hDll) kesto::EnsureCheckFailed("DllLoader::Init", "!m_hDll", __LINE__);
  const bool quiet = (flags & kQuiet) != 0;
  ncstring path;
  // The system directory is used only when both flags are set; otherwise the file name goes to
  // LoadLibraryExW as given.
  if ((flags & kAlteredSearchPath) && (flags & kSystemDirectory)) {
    if (!SystemLibraryDirectory(path, quiet)) return;
    if (!path.ends_with(u'\\')) path += u'\\';
  }
  path += kesto::FromWinText(fileName);
  HMODULE module = LoadLibraryExW(kesto::WinText(path), nullptr,
                                  (flags & kAlteredSearchPath) ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  if (module == nullptr) {
    const DWORD error = GetLastError();
    if (!quiet) throw kesto::WinApiError(error, u"LoadLibraryEx()");
    return;
  }
  m_hDll = module;
}

// The lock belongs to the loader, so all its entries share it. Either a non-null address or a
// non-zero error marks the entry as settled, and GetProcAddress is not asked again.
void* DllEntry::TryAddress() noexcept {
  std::lock_guard<std::mutex> lock(m_owner.m_resolveLock);
  if (m_address == nullptr && m_error == 0) {
    m_address = reinterpret_cast<void*>(GetProcAddress(m_owner.m_hDll, m_name));
    if (m_address == nullptr) {
      m_error = GetLastError();
      // Zero means "not tried yet" here, so a failure has to leave another value.
      if (m_error == 0) m_error = ERROR_PROC_NOT_FOUND;
    }
  }
  return m_address;
}

void* DllEntry::Address() {
  void* address = TryAddress();
  if (address != nullptr) return address;
  ncstring callName(u"GetProcAddress(");
  auto name = kesto::TryNarrowToWide(m_name, kesto::kCodePageUtf8);
  if (name) callName += *name;
  callName += u")";
  // m_error can be read without the lock, because a failed TryAddress has set it and nothing
  // changes it afterwards.
  throw kesto::WinApiError(m_error, std::move(callName));
}

Advapi32Dll::Advapi32Dll() { Init(L"Advapi32.dll", kAlteredSearchPath | kSystemDirectory); }

KtmW32Dll::KtmW32Dll() { Init(L"KtmW32.dll", kQuiet | kAlteredSearchPath | kSystemDirectory); }

Kernel32Dll::Kernel32Dll() { Init(L"Kernel32.dll", kAlteredSearchPath | kSystemDirectory); }

NtdllDll::NtdllDll() { Init(L"ntdll.dll", kQuiet | kAlteredSearchPath | kSystemDirectory); }

VersionDll::VersionDll() { Init(L"version.dll", kQuiet | kAlteredSearchPath | kSystemDirectory); }

UserenvDll::UserenvDll() { Init(L"userenv.dll", kAlteredSearchPath | kSystemDirectory); }

// Neither path flag is set, so the bare name reaches LoadLibraryExW and the manifest can direct it
// to the side-by-side version.
Comctl32Dll::Comctl32Dll() { Init(L"comctl32.dll", kQuiet); }

Netapi32Dll::Netapi32Dll() { Init(L"netapi32.dll", kQuiet | kAlteredSearchPath | kSystemDirectory); }

RstrtMgrDll::RstrtMgrDll() { Init(L"RstrtMgr.dll", kQuiet | kAlteredSearchPath | kSystemDirectory); }

DelayLoadRstrtMgrDll::DelayLoadRstrtMgrDll() {
  // Otherwise dll stays null, which callers must check before they use an entry; deleting null in
  // the destructor does nothing.
  if (IsWindows6OrLater()) dll = new RstrtMgrDll();
}

DelayLoadRstrtMgrDll::~DelayLoadRstrtMgrDll() { delete dll; }

const NcDllKernel32& NcDllKernel32DelayLoad::Get() {
  // Filled once, on the first call, even when several threads arrive together. GetModuleHandleW
  // adds no reference, so there is nothing to free.
  static const NcDllKernel32 functions = [] {
    kesto::LastErrorKeeper keep;
    NcDllKernel32 f;
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return f;
    auto find = [kernel](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
          reinterpret_cast<void*>(GetProcAddress(kernel, name)));
    };
    find(f.GetFileInformationByHandleEx, "GetFileInformationByHandleEx");
    find(f.GetFinalPathNameByHandleW, "GetFinalPathNameByHandleW");
    find(f.GetTempPath2W, "GetTempPath2W");
    find(f.GetTickCount64, "GetTickCount64");
    find(f.GetVolumeInformationByHandleW, "GetVolumeInformationByHandleW");
    find(f.IsWow64Process, "IsWow64Process");
    find(f.GetNativeSystemInfo, "GetNativeSystemInfo");
    find(f.GetSystemWow64DirectoryW, "GetSystemWow64DirectoryW");
    return f;
  }();
  return functions;
}

}  // namespace ZARoz
