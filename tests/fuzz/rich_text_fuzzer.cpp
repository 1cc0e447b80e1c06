// libFuzzer target: the rich text streamed into a rich edit control (ui/rich_text). The input is a
// sequence of pieces: RTF of ASCII (groups, control words, escaped symbols, \uN escapes with their
// one fallback character) and runs of characters of any kind, surrogates and unpaired ones among
// them, in text positions. Oracles:
//   - RichTextForStreamIn raises W2NException exactly for a text with an unpaired surrogate (the
//     fuzzer's own check);
//   - otherwise the result is ASCII, and the fuzzer's tiny RTF reader reads it as the same
//     sequence of characters, control words and groups as the input ("{\r " read as "{\rtf ").
//     The reader knows control words with their numbers and blank delimiter, control symbols, and
//     \uN (a signed 16-bit unit) followed by one fallback character, skipped (a control word or
//     symbol counting as one).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "support/exceptions.h"
#include "ui/rich_text.h"

namespace {

using namespace kesto;
using fuzz::Finding;

bool Letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool Digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Tokens: "T" + a character, "C" + a control word or symbol (with its number), "{" and "}".
class RtfReader {
 public:
  explicit RtfReader(std::u16string_view text) : m_text(text) {}

  std::vector<std::u16string> Read() {
    std::vector<std::u16string> tokens;
    while (m_at < m_text.size()) {
      std::u16string token = Next();
      if (token.size() > 2 && token.starts_with(u"Cu") && (token[2] == u'-' || Digit(token[2]))) {
        // \uN: the unit (N is signed 16-bit), then one fallback character skipped.
        int n = 0;
        bool negative = false;
        for (std::size_t i = 2; i < token.size(); ++i) {
          if (token[i] == u'-') {
            negative = true;
          } else {
            n = (n * 10 + (token[i] - u'0')) % 65536;
          }
        }
        tokens.push_back(std::u16string(u"T") + static_cast<char16_t>(negative ? (65536 - n) % 65536 : n));
        if (m_at < m_text.size() && m_text[m_at] != u'{' && m_text[m_at] != u'}') Next();
        continue;
      }
      tokens.push_back(std::move(token));
    }
    return tokens;
  }

 private:
  std::u16string Next() {
    const char16_t c = m_text[m_at++];
    if (c == u'{' || c == u'}') return std::u16string(1, c);
    if (c != u'\\') return std::u16string(u"T") + c;
    if (m_at == m_text.size()) return u"C";
    if (!Letter(m_text[m_at])) return std::u16string(u"C") + m_text[m_at++];
    std::u16string word(u"C");
    while (m_at < m_text.size() && Letter(m_text[m_at])) word += m_text[m_at++];
    if (m_at < m_text.size() && m_text[m_at] == u'-' && m_at + 1 < m_text.size() && Digit(m_text[m_at + 1])) {
      word += m_text[m_at++];
    }
    while (m_at < m_text.size() && Digit(m_text[m_at])) word += m_text[m_at++];
    if (m_at < m_text.size() && m_text[m_at] == u' ') ++m_at;
    return word;
  }

  std::u16string_view m_text;
  std::size_t m_at = 0;
};

bool HasUnpairedSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

std::u16string Input(fuzz::FuzzInput& in) {
  static constexpr std::u16string_view kPieces[] = {
      u"{\\rtf1 ", u"{\\r ", u"{", u"}", u"\\b ", u"\\b0", u"\\par\r\n", u"\\\\", u"\\{", u"\\}", u"\\u8364?",
      u"\\u-10179?\\u-8704?", u"\\'e9", u"\\fs-20 ", u"abc", u" ", u"?", u"\\~", u"\\uc1",
  };
  std::u16string text;
  while (!in.Empty()) {
    const std::uint8_t choice = in.Byte();
    if (choice < 2 * std::size(kPieces)) {
      text += kPieces[choice % std::size(kPieces)];
    } else {
      // A run of characters in a text position.
      const std::size_t length = choice % 4 + 1;
      for (std::size_t i = 0; i < length; ++i) {
        const char16_t c = in.Unit();
        text += (c == u'\\' || c == u'{' || c == u'}') ? u'x' : c;
      }
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::u16string text = Input(in);
  ncnstring out;
  try {
    out = RichTextForStreamIn(text);
  } catch (const W2NException&) {
    if (!HasUnpairedSurrogate(text)) Finding("a convertible text was refused");
    return 0;
  }
  if (HasUnpairedSurrogate(text)) Finding("a text with an unpaired surrogate was accepted");
  std::u16string read;
  for (const char c : out.view()) {
    if (static_cast<unsigned char>(c) >= 0x80) Finding("the stream is not ASCII");
    read.push_back(static_cast<char16_t>(c));
  }
  std::vector<std::u16string> expected = RtfReader(text).Read();
  if (text.starts_with(u"{\\r ")) expected[1] = u"Crtf";
  if (RtfReader(read).Read() != expected) Finding("the stream does not read back as the text");
  return 0;
}
