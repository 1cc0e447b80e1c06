#pragma once

// The installer's own program file and the user's temporary directory. Both report failure in an
// NcErr record and set the thread's last-error value from it, on success as on failure.

#include <windows.h>

#include "support/nc_err.h"
#include "support/nc_string.h"

namespace kesto {

using GetModuleFileNameFn = DWORD(WINAPI*)(HMODULE, LPWSTR, DWORD);

// The full path of this program's file. The buffer starts at 261 characters and grows fourfold
// up to 32768 while the name does not fit.
bool TryGetModuleFileName(ncstring& path, NcErr& error, GetModuleFileNameFn getModuleFileName = GetModuleFileNameW);

// The functions TryGetTempPath uses; GetTempPath2W is null where the system lacks it.
struct TempPathCalls {
  DWORD(WINAPI* getTempPath2)(DWORD, LPWSTR) = nullptr;
  DWORD(WINAPI* getTempPath)(DWORD, LPWSTR) = nullptr;
  static TempPathCalls System();
};

// The temporary directory, with the trailing backslash Windows gives it. GetTempPath2W is
// preferred where the system has it.
bool TryGetTempPath(ncstring& path, NcErr& error, const TempPathCalls& calls = TempPathCalls::System());

// TryGetTempPath raising its failure through ThrowNcErr.
ncstring GetTempPathOrThrow(const TempPathCalls& calls = TempPathCalls::System());

}  // namespace kesto
