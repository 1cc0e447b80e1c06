#pragma once

// Reading a fuzzer's input as a sequence of choices: small numbers, flags and UTF-16 texts taken
// from the front of the bytes, zeros once they run out. Shared by the libFuzzer targets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kesto::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) noexcept : m_data(data), m_size(size) {}

  bool Empty() const noexcept { return m_at >= m_size; }
  std::size_t Remaining() const noexcept { return m_at < m_size ? m_size - m_at : 0; }

  std::uint8_t Byte() noexcept { return m_at < m_size ? m_data[m_at++] : 0; }
  bool Flag() noexcept { return (Byte() & 1) != 0; }
  std::uint32_t U32() noexcept {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
    return value;
  }
  // A number below limit (limit > 0).
  std::size_t Below(std::size_t limit) noexcept { return Byte() % limit; }

  // A UTF-16 unit: most bytes stand for themselves (ASCII and Latin-1); 0xF0-0xFF pick from a few
  // units beyond, surrogates among them, and then take two more bytes as the unit itself.
  char16_t Unit() noexcept {
    const std::uint8_t b = Byte();
    if (b < 0xF0) return b;
    switch (b) {
      case 0xF0: return u'\x00E9';
      case 0xF1: return u'\x20AC';
      case 0xF2: return u'\xD83D';  // high surrogate
      case 0xF3: return u'\xDE00';  // low surrogate
      case 0xF4: return u'\xFFFF';
      case 0xF5: return u'\x8000';
      case 0xF6: return u'\x0130';  // capital I with dot: its lower case is not one unit
      case 0xF7: return u'\x212A';  // Kelvin sign
      default: {
        const std::uint8_t hi = Byte();
        return static_cast<char16_t>((hi << 8) | Byte());
      }
    }
  }

  // A text of up to maxLength units; its length comes first.
  std::u16string Text(std::size_t maxLength) {
    const std::size_t length = Below(maxLength + 1);
    std::u16string text;
    for (std::size_t i = 0; i < length && !Empty(); ++i) text.push_back(Unit());
    return text;
  }

  // A text running to the first byte 0x00 (not included) or the end of the input.
  std::u16string TextToZero() {
    std::u16string text;
    while (!Empty()) {
      if (m_data[m_at] == 0) {
        ++m_at;
        break;
      }
      text.push_back(Unit());
    }
    return text;
  }

  // The rest of the input, each unit read as above.
  std::u16string RestAsText() {
    std::u16string text;
    while (!Empty()) text.push_back(Unit());
    return text;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

// Ends the run as a finding: the fuzzer reports the abort with the input.
[[noreturn]] void Finding(const char* what);

}  // namespace kesto::fuzz
