/*
 * Builds, reads, prints and orders version values. FromParts and Parse hand acceptable input to
 * the constructor, which makes the final check and turns a bad value into kInvalid instead of
 * throwing. Compare orders by number, then by suffix class, then by the suffix characters.
 */
#include "installer/hv_version.h"

#include <algorithm>
#include <cstring>

#include "support/number_text.h"
#include "support/text_trim.h"

namespace kesto {
namespace {

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

HvVersion::HvVersion(std::int32_t number, std::string_view suffix) noexcept {
  // For 9.67 the number is 9 * 256 + 67 = 2371, and 2371 % 256 gives back 67; a remainder of 100
  // or more is no minor. kUnset and kInvalid pass and get no suffix.
  if (number < kUnset || (number >= 0 && number % 256 >= 100) || !IsValidSuffix(suffix)) {
    m_number = kInvalid;
    return;
  }
  m_number = number;
  if (number < 0) return;
  // A longer suffix is cut to 16 characters, not refused.
  m_suffixLength = static_cast<std::uint8_t>(std::min(suffix.size(), kMaxSuffix));
  if (m_suffixLength > 0) std::memcpy(m_suffix, suffix.data(), m_suffixLength);
}

HvVersion HvVersion::FromParts(unsigned major, unsigned minor, std::string_view suffix) noexcept {
  // Checked before packing: a minor of 300 would carry into the major, turning 9.300 into 10.44.
  if (major > 0xFFFF || minor >= 100) return HvVersion(kInvalid, {});
  return HvVersion(static_cast<std::int32_t>(major * 256 + minor), suffix);
}

bool HvVersion::IsValidSuffix(std::string_view suffix) noexcept {
  if (suffix.empty()) return true;
  if (suffix[0] != '-' && !IsAsciiLetter(static_cast<unsigned char>(suffix[0]))) return false;
  return std::all_of(suffix.begin(), suffix.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '-' || IsAsciiDigit(u) || IsAsciiLetter(u);
  });
}

ncstring HvVersion::CoreText() const {
  if (m_number == kUnset) return {};
  if (m_number < 0) return ncstring(u"(invalid)");
  ncstring text = DecimalText(static_cast<std::uint32_t>(Major()));
  text += u'.';
  text += static_cast<char16_t>(u'0' + Minor() / 10);
  text += static_cast<char16_t>(u'0' + Minor() % 10);
  return text;
}

ncstring HvVersion::FullText() const {
  ncstring text = CoreText();
  if (IsValid()) text += WidenAscii(Suffix());
  return text;
}

ncstring HvVersion::OrderingText() const {
  ncstring text = FullText();
  // A "v" sorts after the digits, so as plain text "v10.02" comes after "9.67", where "10.02"
  // would come before it.
  if (IsValid() && Major() > 9) text.insert(0, u"v");
  return text;
}

// The classes give the order 9.67-Pre1, then 9.67, then 9.67-69. The match is case-sensitive, so
// "-pre1" is class 2.
int HvVersion::SuffixClass() const noexcept {
  if (Suffix().starts_with("-Pre")) return 0;
  if (Suffix().empty()) return 1;
  return 2;
}

HvVersion HvVersion::Parse(std::u16string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return HvVersion();

  const HvVersion invalid(kInvalid, {});
  std::size_t i = 0;
  if (text[0] == u'v' || text[0] == u'V') ++i;
  std::uint32_t major = 0;
  const std::size_t majorStart = i;
  while (i < text.size() && IsAsciiDigit(text[i])) {
    const std::uint32_t next = major * 10 + (text[i] - u'0');
    // Tested per digit, so next stays at or below 655359 and cannot wrap, however long the digits.
    if (next > 65535) return invalid;
    major = next;
    ++i;
  }
  if (i == majorStart) return invalid;
  // A point and exactly two digits of minor ("9.6" is not a version).
  if (i >= text.size() || text[i] != u'.') return invalid;
  // Here i stands on the point: for "9.6" it is 1, and i + 2 equals the size 3, so the second
  // digit is missing.
  if (i + 2 >= text.size()) return invalid;
  if (!IsAsciiDigit(text[i + 1]) || !IsAsciiDigit(text[i + 2])) return invalid;
  const unsigned minor = static_cast<unsigned>((text[i + 1] - u'0') * 10 + (text[i + 2] - u'0'));
  i += 3;

  const std::u16string_view rest = text.substr(i);
  char suffix[kMaxSuffix];
  std::size_t length = 0;
  for (std::size_t k = 0; k < rest.size(); ++k) {
    const char16_t c = rest[k];
    const bool allowed = c == u'-' || IsAsciiDigit(c) || IsAsciiLetter(c);
    // A digit straight after the minor would make it three digits long, so "9.675" is refused.
    if (!allowed || (k == 0 && IsAsciiDigit(c))) return invalid;
    // Characters past 16 are still checked but not stored, which keeps the buffer in bounds.
    if (length < kMaxSuffix) suffix[length++] = static_cast<char>(c);
  }
  return HvVersion(static_cast<std::int32_t>(major * 256 + minor), std::string_view(suffix, length));
}

int HvVersion::Compare(const HvVersion& a, const HvVersion& b) noexcept {
  if (a.m_number != b.m_number) return a.m_number - b.m_number;
  if (a.SuffixClass() != b.SuffixClass()) return a.SuffixClass() - b.SuffixClass();
  const std::string_view sa = a.Suffix();
  const std::string_view sb = b.Suffix();
  const std::size_t common = std::min(sa.size(), sb.size());
  for (std::size_t k = 0; k < common; ++k) {
    const auto ca = static_cast<unsigned char>(sa[k]);
    const auto cb = static_cast<unsigned char>(sb[k]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // Equal up to the shorter length: "-6" comes before "-69".
  if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
  return 0;
}

}  // namespace kesto
