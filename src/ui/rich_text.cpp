#include "ui/rich_text.h"

#include "support/exceptions.h"
#include "support/text_convert.h"

namespace kesto {

RichEditFormat DecideRichEditFormat(std::u16string_view text, RichEditFormat format) {
  if (format != RichEditFormat::kDecide) return format;
  if (text.size() < 4) return RichEditFormat::kPlain;
  if (text.starts_with(u"{\\r ")) return RichEditFormat::kRich;
  if (text.size() == 4) return RichEditFormat::kPlain;
  if (text.starts_with(u"{\\rtf")) return RichEditFormat::kRich;
  return RichEditFormat::kPlain;
}

ncnstring RichTextForStreamIn(std::u16string_view text) {
  // The text must be convertible (no broken surrogate pairs on systems that reject them).
  if (!TryWideToNarrow(text, kCodePageUtf8)) throw W2NException();
  // Characters beyond ASCII are written as RTF escapes (\uN? with N signed 16-bit, one per UTF-16
  // unit): every rich edit version reads them, also those that ignore the UTF-8 code page for RTF.
  // The stream is then ASCII, which is UTF-8 as well.
  ncnstring out;
  out.reserve(text.size() + 2);
  for (const char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    out += "\\u";
    const auto value = static_cast<std::int16_t>(c);
    if (value < 0) out += '-';
    const unsigned magnitude = value < 0 ? static_cast<unsigned>(-static_cast<int>(value)) : static_cast<unsigned>(value);
    char digits[8];
    int count = 0;
    unsigned rest = magnitude;
    do {
      digits[count++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    while (count > 0) out += digits[--count];
    out += '?';
  }
  if (out.view().starts_with("{\\r ")) out.insert(3, "tf");
  return out;
}

}  // namespace kesto
