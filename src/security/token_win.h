#pragma once

// Queries of the current process's access token.

#include <windows.h>

#include <cstdint>

#include "support/datavect.h"
#include "support/handle_win.h"

namespace kesto {

// OpenProcessToken(current process, TOKEN_QUERY); raises WinApiError "OpenProcessToken()".
ZARoz::CHandle OpenProcessTokenForQuery();

using GetTokenInformationFn = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);

// Reads one information class of the token, growing the buffer while the system asks for more
// (at most 50 times). On failure the buffer is empty and the throwing form raises WinApiError
// "GetTokenInformation(first)" or "GetTokenInformation(second)"; the recording form returns false
// with the last error set back to the failure's code.
void ReadTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, datavect<std::uint8_t>& buffer,
                          GetTokenInformationFn getTokenInformation = GetTokenInformation);
bool TryReadTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, datavect<std::uint8_t>& buffer,
                             GetTokenInformationFn getTokenInformation = GetTokenInformation);

}  // namespace kesto
