#include "support/abort_message_win.h"

#include <cstring>

#include "support/library_version.h"
#include "support/scoped_handle_win.h"

namespace kesto {
namespace {

constexpr int kAbortTextBytes = 1025;

bool WindowStationVisible() {
  HWINSTA station = GetProcessWindowStation();
  if (station == nullptr) return false;
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), &needed)) return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool WriteAll(HANDLE handle, const char* text, DWORD size) {
  DWORD written = 0;
  return WriteFile(handle, text, size, &written, nullptr) != FALSE;
}

}  // namespace

void ShowAbortText(const char* text, const char* title) noexcept {
  const DWORD length = static_cast<DWORD>(std::strlen(text));
  OutputDebugStringA(text);

  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    WriteAll(out, text, length);
    return;
  }
  const UniqueFileHandle console(CreateFileA("CONOUT$", GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
  if (console) {
    WriteAll(console.Get(), text, length);
    return;
  }
  if (WindowStationVisible()) MessageBoxA(nullptr, text, title, MB_ICONERROR);
}

void NoCrtAbortMessage::Show() const {
  char text[kAbortTextBytes];
  text[0] = '\0';
  Format(text, kAbortTextBytes);
  text[kAbortTextBytes - 1] = '\0';
  ShowAbortText(text, Title());
}

void EnsureAbortMessage::Format(char* buffer, int size) const {
  char module[300];
  const DWORD length = GetModuleFileNameA(nullptr, module, 299);
  module[length < 300 ? length : 299] = '\0';
  // wsprintfA writes at most 1024 characters, the size of the buffer.
  if (size < kAbortTextBytes) {
    buffer[0] = '\0';
    return;
  }
  wsprintfA(buffer, "\r\nEnsure check failed in module '%s', version %s, PID %u, TID %u, function '%s', line %u:\r\n%s\r\n",
            module, kSupportLibraryVersion, static_cast<unsigned>(GetCurrentProcessId()),
            static_cast<unsigned>(GetCurrentThreadId()), m_function, m_line, m_condition);
}

}  // namespace kesto
