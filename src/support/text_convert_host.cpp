/*
 * Converts between UTF-16 and UTF-8 by hand, ignoring the code page argument. Both directions are
 * strict: they build the output one code point at a time and give nothing at the first malformed
 * sequence, so no partial or patched text comes back. Running out of memory ends the same way,
 * since the functions are noexcept and must not let an exception out.
 */
#include "support/text_convert.h"

namespace kesto {

std::optional<ncnstring> TryWideToNarrow(std::u16string_view text, std::uint32_t) noexcept {
  try {
    ncnstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::uint32_t c = text[i];
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
        // Joins a surrogate pair and steps over its second half. D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        return std::nullopt;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else if (c < 0x800) {
        // The high bits go in the lead byte, the low six in the next: U+00E9 becomes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<ncstring> TryNarrowToWide(std::string_view text, std::uint32_t) noexcept {
  try {
    ncstring out;
    std::size_t i = 0;
    while (i < text.size()) {
      const unsigned char b = static_cast<unsigned char>(text[i]);
      std::uint32_t c;
      std::size_t extra;
      if (b < 0x80) {
        c = b;
        extra = 0;
      } else if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F;
        extra = 1;
      } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F;
        extra = 2;
      } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07;
        extra = 3;
      } else {
        return std::nullopt;
      }
      // The last continuation byte is at i + extra, so that index must lie inside the text before
      // the loop below reads it.
      if (extra > 0 && i + extra >= text.size()) return std::nullopt;
      for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned char t = static_cast<unsigned char>(text[i + k]);
        if ((t & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (t & 0x3F);
      }
      static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
      // Refuses what the bit patterns alone let through: overlong forms (C0 80 decodes to 0, below
      // the 0x80 needed for two bytes), values past the Unicode range (F4 90 80 80 gives 0x110000)
      // and encoded surrogates.
      if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
      if (c >= 0x10000) {
        c -= 0x10000;
        // The reverse of the pair arithmetic above: 0x1F600 less 0x10000 is 0xF600, giving D83D
        // and DE00.
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(c));
      }
      i += extra + 1;
    }
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace kesto
