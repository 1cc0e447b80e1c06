// HvEventSource.exe: the message program of the Windows Event Log source "Halvern Installer",
// carried in a 32-bit and a 64-bit variant. Its message table (hv_event_source_messages.mc) holds
// the texts of the installer's Event Log entries. "register" registers the source in the
// Application log with this program as its message file; "unregister" removes that registration
// again (for administrators: no installation runs it).
#include <windows.h>

#include <string>
#include <string_view>

#include "hv_event_source_messages.h"
#include "product_console.h"
#include "support/dll_search_win.h"

// The installer reports its entries under this identifier, whatever windmc composes it from.
static_assert(HV_MSG_INSTALLER_TEXT == 0x00041001, "the installer's entries use message 0x00041001");

namespace {

using kesto::product::WriteLine;

constexpr wchar_t kSourceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Halvern Installer";
constexpr DWORD kTypesSupported = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
// Both variants use the 64-bit view, so that the 32-bit one on 64-bit Windows registers the same
// source as the 64-bit one. Systems without a 64-bit view ignore the flag.
constexpr REGSAM kView = KEY_WOW64_64KEY;

// The program's own full path; otherwise the error code of GetModuleFileNameW.
DWORD OwnPath(std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return GetLastError();
    // A path cut short fills the whole buffer (on Windows XP without a terminator or an error).
    if (length < size) {
      buffer.resize(length);
      path = std::move(buffer);
      return ERROR_SUCCESS;
    }
    if (size > 32768) return ERROR_INSUFFICIENT_BUFFER;
    buffer.resize(size * 2);
  }
}

using RegDeleteKeyExWFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// Deletes the source's key in the 64-bit view with RegDeleteKeyExW, looked up at run time as
// 32-bit Windows XP lacks it; there RegDeleteKeyW does, as such a system has one view only.
// `call` receives the name of the function used.
LSTATUS DeleteSourceKey(const char*& call) {
  const HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
  const auto deleteKeyEx = advapi == nullptr ? nullptr
                                             : reinterpret_cast<RegDeleteKeyExWFunction>(reinterpret_cast<void*>(
                                                   GetProcAddress(advapi, "RegDeleteKeyExW")));
  if (deleteKeyEx != nullptr) {
    call = "RegDeleteKeyExW";
    return deleteKeyEx(HKEY_LOCAL_MACHINE, kSourceKey, kView, 0);
  }
  call = "RegDeleteKeyW";
  return RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSourceKey);
}

int Failed(const char* request, const char* call, DWORD error) {
  WriteLine(std::string("Could not ") + request + " the event source \"Halvern Installer\": " + call +
            " failed with error " + std::to_string(error) + ".");
  return static_cast<int>(error);
}

int Register() {
  std::wstring path;
  if (const DWORD error = OwnPath(path); error != ERROR_SUCCESS) return Failed("register", "GetModuleFileNameW", error);
  HKEY key = nullptr;
  DWORD disposition = 0;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE | kView, nullptr, &key, &disposition);
  if (status != ERROR_SUCCESS) return Failed("register", "RegCreateKeyExW", status);
  status = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                          static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kTypesSupported),
                            sizeof kTypesSupported);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    // A key this run made is not left behind half written.
    const char* ignored = nullptr;
    if (disposition == REG_CREATED_NEW_KEY) DeleteSourceKey(ignored);
    return Failed("register", "RegSetValueExW", status);
  }
  return 0;
}

int Unregister() {
  const char* call = nullptr;
  const LSTATUS status = DeleteSourceKey(call);
  // A source that is not registered is removed already.
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return 0;
  if (status != ERROR_SUCCESS) return Failed("unregister", call, status);
  return 0;
}

}  // namespace

void WriteIdentity() {
  using namespace kesto::product;
  WriteLine(std::string("Halvern event-source message program ") + KESTO_PRODUCT_VERSION + " (HvEventSource.exe, " +
            kBitness + ")");
}

// Installers run "register" as one of their steps: the commands say nothing when they succeed, and
// one line when they fail.
int wmain(int argc, wchar_t** argv) {
  // First of all: no library comes from this program's folder or the current directory.
  kesto::RestrictDllSearch(kesto::SystemDllSearchCalls());
  using namespace kesto::product;
  if (argc == 2) {
    const std::wstring_view request(argv[1]);
    if (request == L"register") return Register();
    if (request == L"unregister") return Unregister();
  }
  WriteIdentity();
  if (argc < 2) {
    WriteLine("  register    registers the event source \"Halvern Installer\" in the Application log, with this");
    WriteLine("              program as its message file");
    WriteLine("  unregister  removes that registration");
    return 0;
  }
  WriteLine("Unknown request: " + ArgumentsText(argc, argv) + " (the commands are \"register\" and \"unregister\").");
  return ERROR_INVALID_PARAMETER;
}
