/*
 * Turns integers into text by peeling off the lowest digit first into a local array, then
 * appending that array back to front.
 */
#include "support/number_text.h"

namespace kesto {

ncstring DecimalText(std::uint64_t value) {
  // 20 digits hold the largest value, 18446744073709551615.
  char16_t digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  ncstring text;
  text.reserve(static_cast<std::size_t>(n));
  while (n > 0) text.push_back(digits[--n]);
  return text;
}

ncstring DecimalText(std::int64_t value) {
  if (value >= 0) return DecimalText(static_cast<std::uint64_t>(value));
  // Negate in unsigned arithmetic so that the smallest value does not overflow.
  ncstring text(u"-");
  text += DecimalText(0 - static_cast<std::uint64_t>(value));
  return text;
}

ncstring HexText(std::uint64_t value, unsigned minDigits) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  char16_t digits[16];
  unsigned n = 0;
  do {
    digits[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  ncstring text;
  // Pads but never truncates: 0x2A with minDigits 4 gives "002A", with 1 it gives "2A".
  if (minDigits > n) text.append(minDigits - n, u'0');
  while (n > 0) text.push_back(digits[--n]);
  return text;
}

ncstring WidenAscii(std::string_view text) {
  ncstring wide;
  wide.reserve(text.size());
  // Goes through unsigned char because a signed char above 0x7F would sign-extend, 0xE9 becoming
  // 0xFFE9.
  for (char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

}  // namespace kesto
