/*
 * Turns an error code into the system's own text. The kind picks the lookup, FormatMessageW fills
 * a buffer it allocates, and the result is cleaned to one line. A status is tried in ntdll's own
 * messages first and, failing that, converted to a Windows error and looked up as one.
 */
#include <windows.h>

#include "support/dll_loader_win.h"
#include "support/error_text.h"
#include "support/last_error_keeper_win.h"
#include "support/scoped_handle_win.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

// No insert arguments are passed, so placeholders such as %1 must stay unexpanded in both lookups.
constexpr DWORD kFromSystem = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
constexpr DWORD kFromModule = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_HMODULE;
constexpr DWORD kSystemDefaultLanguage = 0x0800;
constexpr ULONG kErrorMrMidNotFound = 317;

std::optional<ncstring> FormatFrom(DWORD flags, HMODULE module, DWORD code) {
  UniqueLocalOf<wchar_t*> buffer;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer, hence the
  // cast.
  const DWORD length = FormatMessageW(flags, module, code, kSystemDefaultLanguage,
                                      reinterpret_cast<wchar_t*>(buffer.Put()), 0, nullptr);
  if (!buffer || length == 0) return std::nullopt;
  return CleanSystemMessageText(FromWinText(buffer.Get(), length));
}

std::optional<ncstring> WindowsErrorText(DWORD code) { return FormatFrom(kFromSystem, nullptr, code); }

std::optional<ncstring> StatusText(DWORD status) {
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    if (auto text = FormatFrom(kFromModule, ntdll, status)) return text;
    const auto toDos = ZARoz::TryLookUp<ZARoz::DelayLoadNtdllDll>(&ZARoz::NtdllDll::RtlNtStatusToDosError);
    if (toDos != nullptr) {
      const ULONG converted = toDos(static_cast<LONG>(status));
      // This value means the status has no Windows counterpart; its own message would describe a
      // different failure.
      if (converted == kErrorMrMidNotFound) return std::nullopt;
      return WindowsErrorText(converted);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ncstring> GetSystemErrorText(std::uint32_t kind, std::uint64_t code) {
  LastErrorKeeper keep;
  if (!ErrorCodeFits32(code)) return std::nullopt;
  DWORD code32 = static_cast<DWORD>(code);
  // An HRESULT of 0x80070005 wraps Windows error 5: the upper half is 0x8007 and the lower half is
  // the code.
  if (kind == kErrorKindCom && (code32 >> 16) == 0x8007) {
    kind = kErrorKindWindows;
    code32 &= 0xFFFF;
  }
  if (kind == kErrorKindWindows) return WindowsErrorText(code32);
  if (kind == kErrorKindStatus) return StatusText(code32);
  return std::nullopt;
}

}  // namespace kesto
