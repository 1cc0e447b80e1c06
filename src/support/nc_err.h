#pragma once

// NcErr: the error record of the functions that report failure by their result instead of
// raising (child processes, temporary paths, volume queries). ThrowNcErr turns a record into the
// exception of its kind.

#include <cstdint>
#include <string_view>

#include "support/exceptions.h"

namespace kesto {

struct NcErr {
  std::uint32_t kind = kErrorKindWindows;  // 2 Windows error, 15 NTSTATUS, 16 HRESULT
  std::uint32_t code = 0;                  // 0 = no error
  // The place and, after a colon, the failed call: "SpawnChildAndWait, line 103: CreateProcessW".
  // These places are fixed report texts that logs and callers match: the function names and line
  // numbers in them are part of the text, not places in this source, and stay as they are.
  const char16_t* location = nullptr;

  void Set(std::uint32_t newKind, std::uint32_t newCode, const char16_t* newLocation) noexcept {
    kind = newKind;
    code = newCode;
    location = newLocation;
  }
};

inline constexpr std::uint32_t kErrorFunctionFailed = 1627;  // ERROR_FUNCTION_FAILED

// Raises WinApiError, NtStatusError or ComError with the record's code and its location as the
// call name; any other kind raises WinApiError 1627 named "ThrowNcErr".
[[noreturn]] void ThrowNcErr(const NcErr& error);

// The Windows error code that stands for the record (what the functions set as last error).
std::uint32_t NcErrToWin32(const NcErr& error) noexcept;

// Makes a record that describes a failure say so: kind 15 with a non-negative code becomes
// 0xC0000001, kind 16 with a non-negative code 0x80004005, any other kind with code 0 kind 2
// with 1627. The location is set when the record has none.
void NormalizeNcErrFailure(NcErr& error, const char16_t* location) noexcept;

}  // namespace kesto
