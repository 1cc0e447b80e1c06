#pragma once

// The folders of the system: the installer's own program file, the user's temporary directory, the
// system directories and Program Files. The module file name and the temporary directory report
// failure in an NcErr record and set the thread's last-error value from it, on success as on failure.

#include <windows.h>

#include "support/nc_err.h"
#include "support/nc_string.h"
#include "support/registry_win.h"
#include "support/seam_ref.h"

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

// GetSystemDirectoryW. Empty on failure, with the thread's last error after the call in *error when
// asked for (ERROR_INSUFFICIENT_BUFFER when the path is longer than MAX_PATH).
ncstring SystemDirectory(DWORD* error = nullptr);
// GetSystemWow64DirectoryW, looked up at run time. Empty on failure, with the error in *error:
// ERROR_CALL_NOT_IMPLEMENTED where the system lacks the function or has no WOW64 (32-bit Windows).
ncstring SystemWow64Directory(DWORD* error = nullptr);

// The Program Files directory of the process's registry view (a 32-bit process on 64-bit Windows
// gets the 32-bit one); "C:\Program Files" when it cannot be read. Other failures are raised.
ncstring ProgramFilesDirectory(SeamRef<ZARoz::RegistryCalls> calls = ZARoz::RegistryCalls::System());

}  // namespace kesto
