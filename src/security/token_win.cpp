#include "security/token_win.h"

#include "support/exceptions.h"

namespace kesto {
namespace {

constexpr int kMaxRetries = 50;

// 0 on success, else the error code with the failed step's name.
DWORD Read(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, datavect<std::uint8_t>& buffer,
           GetTokenInformationFn getTokenInformation, const char16_t*& callName) {
  DWORD needed = 0;
  if (!getTokenInformation(token, infoClass, nullptr, 0, &needed)) {
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) {
      callName = u"GetTokenInformation(first)";
      return error != 0 ? error : ERROR_FUNCTION_FAILED;
    }
  }
  callName = u"GetTokenInformation(second)";
  for (int failures = 0;; ++failures) {
    buffer.clear();
    buffer.resize(needed);
    DWORD returned = 0;
    if (getTokenInformation(token, infoClass, buffer.data(), needed, &returned)) return 0;
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER || failures == kMaxRetries) return error != 0 ? error : ERROR_FUNCTION_FAILED;
    needed = returned;
  }
}

}  // namespace

ZARoz::CHandle OpenProcessTokenForQuery() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    throw WinApiError(GetLastError(), u"OpenProcessToken()");
  }
  return ZARoz::CHandle(token);
}

void ReadTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, datavect<std::uint8_t>& buffer,
                          GetTokenInformationFn getTokenInformation) {
  const char16_t* callName = nullptr;
  const DWORD error = Read(token, infoClass, buffer, getTokenInformation, callName);
  if (error != 0) {
    buffer = datavect<std::uint8_t>();
    throw WinApiError(error, callName);
  }
}

bool TryReadTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, datavect<std::uint8_t>& buffer,
                             GetTokenInformationFn getTokenInformation) {
  const char16_t* callName = nullptr;
  const DWORD error = Read(token, infoClass, buffer, getTokenInformation, callName);
  if (error != 0) {
    buffer = datavect<std::uint8_t>();
    SetLastError(error);
    return false;
  }
  return true;
}

}  // namespace kesto
