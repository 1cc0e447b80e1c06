#include "driver/full_path_win.h"

#include <windows.h>

#include "support/datavect.h"

namespace kesto {

std::optional<ncstring> TryMakeAbsolutePath(std::u16string_view path) {
  const ncstring input(path);  // null-terminated
  const auto* text = reinterpret_cast<const wchar_t*>(input.c_str());
  DWORD needed = GetFullPathNameW(text, 0, nullptr, nullptr);
  while (needed != 0) {
    datavect<wchar_t> buffer(needed);
    const DWORD result = GetFullPathNameW(text, needed, buffer.data(), nullptr);
    if (result == 0) break;
    if (result < needed) return ncstring(reinterpret_cast<const char16_t*>(buffer.data()), result);
    needed = result;
  }
  return std::nullopt;
}

}  // namespace kesto
