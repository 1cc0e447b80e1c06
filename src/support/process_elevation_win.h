#pragma once

// Whether this process runs with rights that its user's ordinary programs lack. Header only: the
// product's programs use it too.

#include <windows.h>

namespace kesto {

// An elevated token (TokenElevation: an administrator's full token, or the system's own account);
// where the system knows no elevation (before Windows Vista), membership in the Administrators
// group. False when neither can be read.
inline bool ProcessIsElevated() noexcept {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL known = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
  const DWORD error = known ? 0 : GetLastError();
  CloseHandle(token);
  if (known) return elevation.TokenIsElevated != 0;
  if (error != ERROR_INVALID_PARAMETER) return false;
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof(sid);
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize)) return false;
  BOOL member = FALSE;
  return CheckTokenMembership(nullptr, sid, &member) && member;
}

}  // namespace kesto
