#pragma once

#include <windows.h>

#include "support/nc_err.h"

namespace kesto {

// Fills the record and sets the thread's last-error value from it.
inline void SetNcErr(NcErr& error, std::uint32_t kind, std::uint32_t code, const char16_t* location) noexcept {
  error.Set(kind, code, location);
  SetLastError(NcErrToWin32(error));
}

// Sets the thread's last-error value from the record.
inline void SetLastErrorFromNcErr(const NcErr& error) noexcept { SetLastError(NcErrToWin32(error)); }

// GetLastError(), or 1627 when the failed call left it at 0.
inline std::uint32_t LastErrorOrFunctionFailed() noexcept {
  const DWORD error = GetLastError();
  return error != 0 ? error : kErrorFunctionFailed;
}

}  // namespace kesto
