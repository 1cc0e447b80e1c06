/*
 * Converts text with the system's converters in two calls, one to measure and one to fill a string
 * of exactly that size. A count that differs between the two calls is treated as failure, as is an
 * exception.
 */
#include <windows.h>

#include "support/text_convert.h"
#include "support/win_text_win.h"

namespace kesto {

std::optional<ncnstring> TryWideToNarrow(std::u16string_view text, std::uint32_t codePage) noexcept {
  try {
    // The converters reject a length of zero, so empty text is answered here and a result of 0
    // below can mean failure.
    if (text.empty()) return ncnstring();
    // Keeps the length within int for the cast below.
    if (text.size() > 0x3FFFFFFF) return std::nullopt;
    const wchar_t* wide = WinChars(text);
    const int length = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::nullopt;
    ncnstring out(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(codePage, 0, wide, length, out.data(), needed, nullptr, nullptr) != needed) {
      return std::nullopt;
    }
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<ncstring> TryNarrowToWide(std::string_view text, std::uint32_t codePage) noexcept {
  try {
    if (text.empty()) return ncstring();
    if (text.size() > 0x3FFFFFFF) return std::nullopt;
    const int length = static_cast<int>(text.size());
    // Flags of 0 mean that malformed bytes do not by themselves make the call fail, unlike in the
    // strict host build.
    const int needed = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) return std::nullopt;
    ncstring out(static_cast<std::size_t>(needed), u'\0');
    if (MultiByteToWideChar(codePage, 0, text.data(), length, WinBuffer(out.data()), needed) !=
        needed) {
      return std::nullopt;
    }
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace kesto
