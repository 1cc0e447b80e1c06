/*
 * Converts a kind-tagged error record into an exception, into one Windows error code, or into a
 * record that certainly denotes a failure. The kind is examined first throughout, because the same
 * number means different things as a Windows error, an NTSTATUS or an HRESULT.
 */
#include "support/nc_err.h"

namespace kesto {

void ThrowNcErr(const NcErr& error) {
  // A string cannot be built from a null pointer, so a missing location becomes an empty call
  // name.
  const ncstring callName = error.location != nullptr ? ncstring(error.location) : ncstring();
  switch (error.kind) {
    case kErrorKindWindows:
      throw WinApiError(error.code, callName);
    case kErrorKindStatus:
      throw NtStatusError(error.code, callName);
    case kErrorKindCom:
      throw ComError(error.code, callName);
    default:
      throw WinApiError(kErrorFunctionFailed, u"ThrowNcErr");
  }
}

std::uint32_t NcErrToWin32(const NcErr& error) noexcept {
  const std::uint32_t code = error.code;
  switch (error.kind) {
    case kErrorKindWindows:
      return code;
    case kErrorKindStatus:
      if (code == 0) return 0;
      // 0xC0070005 wraps a Windows error and yields 5; 0xC0000022 wraps none and yields 1627.
      if ((code & 0xFFFF0000u) == 0xC0070000u && (code & 0xFFFFu) != 0) return code & 0xFFFFu;
      return kErrorFunctionFailed;
    case kErrorKindCom:
      if (code == 0) return 0;
      if (static_cast<std::int32_t>(code) >= 0) return kErrorFunctionFailed;
      // The mask keeps the facility bits: 0x80070005 has facility 7 and yields 5, while 0x80004005
      // has facility 0 and yields 1627.
      if (((code >> 16) & 0x1FFFu) == 7 && (code & 0xFFFFu) != 0) return code & 0xFFFFu;
      return kErrorFunctionFailed;
    default:
      return code == 0 ? 0 : kErrorFunctionFailed;
  }
}

void NormalizeNcErrFailure(NcErr& error, const char16_t* location) noexcept {
  // In an NTSTATUS or HRESULT the sign bit marks the failure; for the other kinds any code but 0
  // does.
  if (error.kind == kErrorKindStatus && static_cast<std::int32_t>(error.code) >= 0) {
    error.code = 0xC0000001u;
  } else if (error.kind == kErrorKindCom && static_cast<std::int32_t>(error.code) >= 0) {
    error.code = 0x80004005u;
  } else if (error.kind != kErrorKindStatus && error.kind != kErrorKindCom && error.code == 0) {
    error.kind = kErrorKindWindows;
    error.code = kErrorFunctionFailed;
  }
  if (error.location == nullptr) error.location = location;
}

}  // namespace kesto
