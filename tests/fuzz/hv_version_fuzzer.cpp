// libFuzzer target: HvVersion's reading, text forms and order. The input is three texts (split at
// zero bytes). Oracles:
//   - a valid value's full text and ordering text read back as the same value (Number, Suffix);
//   - a text the fuzzer's own reader of "[v]major.mm[suffix]" accepts is read as that value, and
//     one it refuses is invalid (blank trimming and the unset empty text included);
//   - Compare is a total order on valid values: antisymmetric, reflexive only on equal values,
//     transitive on every triple, and it agrees with the fuzzer's own key: number, then the suffix
//     class ("-Pre" before none before any other), then the suffix bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "installer/hv_version.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace kesto;
using fuzz::Finding;

struct Reading {
  std::int32_t number;
  std::string suffix;
};

bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool Digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool Letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The fuzzer's reader: nothing for the unset (blank) text, number -1 for an invalid one.
std::optional<Reading> Read(std::u16string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  const Reading invalid{-1, {}};
  if (text[0] == u'v' || text[0] == u'V') text.remove_prefix(1);
  const std::size_t point = text.find(u'.');
  if (point == 0 || point == std::u16string_view::npos) return invalid;
  std::uint64_t major = 0;
  for (std::size_t i = 0; i < point; ++i) {
    if (!Digit(text[i])) return invalid;
    major = major * 10 + (text[i] - u'0');
    if (major > 65535) return invalid;
  }
  if (text.size() < point + 3 || !Digit(text[point + 1]) || !Digit(text[point + 2])) return invalid;
  const int minor = (text[point + 1] - u'0') * 10 + (text[point + 2] - u'0');
  const std::u16string_view suffix = text.substr(point + 3);
  if (!suffix.empty() && Digit(suffix[0])) return invalid;
  std::string kept;
  for (const char16_t c : suffix) {
    if (c != u'-' && !Digit(c) && !Letter(c)) return invalid;
    if (kept.size() < HvVersion::kMaxSuffix) kept.push_back(static_cast<char>(c));
  }
  return Reading{static_cast<std::int32_t>(major * 256 + minor), kept};
}

void CheckReading(std::u16string_view text, const HvVersion& v) {
  const std::optional<Reading> expected = Read(text);
  if (!expected) {
    if (!v.IsUnset()) Finding("a blank text is not the unset value");
    return;
  }
  if (v.Number() != expected->number) Finding("the version number differs from the fuzzer's reading");
  if (v.IsValid() && v.Suffix() != expected->suffix) Finding("the suffix differs from the fuzzer's reading");
}

void CheckTextsReadBack(const HvVersion& v) {
  if (!v.IsValid()) return;
  for (const ncstring& text : {v.FullText(), v.OrderingText()}) {
    const HvVersion back = HvVersion::Parse(text.view());
    if (back.Number() != v.Number() || back.Suffix() != v.Suffix()) Finding("a text form does not read back");
  }
  const HvVersion parts = HvVersion::FromParts(v.Major(), v.Minor(), v.Suffix());
  if (parts.Number() != v.Number() || parts.Suffix() != v.Suffix()) Finding("FromParts does not rebuild the value");
}

int Sign(int n) { return (n > 0) - (n < 0); }

// The fuzzer's key of the order.
auto Key(const HvVersion& v) {
  const std::string_view s = v.Suffix();
  const int cls = s.starts_with("-Pre") ? 0 : s.empty() ? 1 : 2;
  return std::make_tuple(v.Number(), cls, std::string(s));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  HvVersion v[3];
  for (HvVersion& one : v) {
    const std::u16string text = in.TextToZero();
    one = HvVersion::Parse(text);
    CheckReading(text, one);
    CheckTextsReadBack(one);
  }
  for (const HvVersion& a : v) {
    if (!a.IsValid()) continue;
    for (const HvVersion& b : v) {
      if (!b.IsValid()) continue;
      const int ab = Sign(HvVersion::Compare(a, b));
      if (ab != -Sign(HvVersion::Compare(b, a))) Finding("Compare is not antisymmetric");
      const auto ka = Key(a);
      const auto kb = Key(b);
      if (ab != (ka < kb ? -1 : kb < ka ? 1 : 0)) Finding("Compare disagrees with the fuzzer's key");
      for (const HvVersion& c : v) {
        if (!c.IsValid()) continue;
        if (ab <= 0 && Sign(HvVersion::Compare(b, c)) <= 0 && Sign(HvVersion::Compare(a, c)) > 0) {
          Finding("Compare is not transitive");
        }
      }
    }
  }
  return 0;
}
