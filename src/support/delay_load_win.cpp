#include "support/delay_load_win.h"

#include <cstddef>

#include "support/dll_loader_win.h"
#include "support/last_error_keeper_win.h"

namespace kesto {

FARPROC WINAPI NotifyDelayLoad(unsigned notification, PDelayLoadInfo info) noexcept {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
  // The names come from the program's own import descriptors: plain file names such as
  // "USER32.dll". Anything else is not looked up.
  wchar_t name[64];
  std::size_t length = 0;
  for (const char* at = info->szDll; *at != '\0'; ++at) {
    const unsigned char c = static_cast<unsigned char>(*at);
    if (length + 1 == sizeof(name) / sizeof(name[0]) || c < 0x20 || c >= 0x7F || c == '\\' || c == '/' || c == ':') {
      return nullptr;
    }
    name[length++] = static_cast<wchar_t>(c);
  }
  if (length == 0 || (length <= 2 && name[0] == L'.')) return nullptr;
  name[length] = L'\0';
  const LastErrorKeeper keepError;
  return reinterpret_cast<FARPROC>(ZARoz::LoadFromSystemDirectory(name));
}

}  // namespace kesto
