/*
 * Builds and reads the short texts of crash reporting. The formatters write into buffers the
 * caller supplies: HexText and DecimalText make the digits, and AppendWide and AppendPiece add a
 * piece whole or not at all. ParseDumpToolArguments reads back what the command-line formatter
 * writes after the tool's name, so option names and number bases must agree between the two. The
 * remaining functions trim and regroup captured stack text and name the dump file; grouping and
 * naming return allocated strings.
 */
#include "support/crash_text.h"

#include <cstring>

namespace kesto {
namespace {

// Appends text at area[length]; false (nothing written) when it and the terminating zero do not fit.
bool AppendPiece(char* area, std::size_t size, std::size_t& length, const char* text, std::size_t textLength) noexcept {
  // The >= keeps one place for the zero: with 4 left, 3 characters fit and 4 do not. The length
  // stays below size, so the subtraction cannot wrap.
  if (textLength >= size - length) return false;
  std::memcpy(area + length, text, textLength);
  length += textLength;
  return true;
}

// "0x" and the value as hexadecimal digits, upper case: width digits, or without leading zeros
// when width is 0. Returns the length (at most 18).
std::size_t HexText(char* out, std::uint64_t value, int width) noexcept {
  char digits[16];
  int count = 0;
  // Digits come out lowest first and are reversed below; the loop runs at least once, so 0 gives
  // "0x0". With width 8, 0xABCD becomes "0x0000ABCD".
  do {
    digits[count++] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0 && count < 16);
  while (count < width) digits[count++] = '0';
  out[0] = '0';
  out[1] = 'x';
  std::size_t length = 2;
  while (count > 0) out[length++] = digits[--count];
  return length;
}

// Writes no terminating zero; the largest 64-bit value needs exactly the 20 digits held here.
std::size_t DecimalText(char* out, std::uint64_t value) noexcept {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::size_t length = 0;
  while (count > 0) out[length++] = digits[--count];
  return length;
}

// Appends ASCII text to a UTF-16 buffer; false when it does not fit with the terminating zero.
bool AppendWide(char16_t* buffer, std::size_t capacity, std::size_t& length, const char* text, std::size_t textLength) noexcept {
  if (textLength >= capacity - length) return false;
  for (std::size_t i = 0; i < textLength; ++i) buffer[length++] = static_cast<char16_t>(text[i]);
  return true;
}

bool StartsWith(std::string_view text, std::string_view start) noexcept {
  return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

std::optional<std::uint64_t> ParseNumber(std::u16string_view text, bool hexadecimal, std::uint64_t limit) {
  if (hexadecimal) {
    if (text.size() < 3 || text[0] != u'0' || (text[1] != u'x' && text[1] != u'X')) return std::nullopt;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char16_t c : text) {
    unsigned digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (hexadecimal && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else if (hexadecimal && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else {
      return std::nullopt;
    }
    const std::uint64_t base = hexadecimal ? 16 : 10;
    // Tests before multiplying, so the value can neither pass the limit nor wrap. For the limit
    // 4294967295 and the value 429496729, a next digit 5 gives 4294967290 / 10 = 429496729 and is
    // taken; 6 gives 429496728 and is rejected.
    if (value > (limit - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

}  // namespace

bool FormatDumpToolCommandLine(char16_t* buffer, std::size_t capacity, const DumpRequest& request) noexcept {
  if (capacity == 0) return false;
  std::size_t length = 0;
  char number[24];
  // DecimalText fills number while the arguments are evaluated, before AppendWide copies it, so
  // one buffer serves all. The first piece that does not fit ends the chain.
  bool fits = AppendWide(buffer, capacity, length, "HvDump -reason=", 15) &&
              AppendWide(buffer, capacity, length, number, DecimalText(number, request.reason)) &&
              AppendWide(buffer, capacity, length, " -pid=", 6) &&
              AppendWide(buffer, capacity, length, number, DecimalText(number, request.processId)) &&
              AppendWide(buffer, capacity, length, " -tid=", 6) &&
              AppendWide(buffer, capacity, length, number, DecimalText(number, request.threadId));
  if (fits && request.exceptionPointers != 0) {
    fits = AppendWide(buffer, capacity, length, " -ep=", 5) &&
           AppendWide(buffer, capacity, length, number, HexText(number, request.exceptionPointers, 0));
  }
  if (fits && request.allocationSize != 0) {
    fits = AppendWide(buffer, capacity, length, " -as=", 5) &&
           AppendWide(buffer, capacity, length, number, HexText(number, request.allocationSize, 0));
  }
  // The length is below capacity here, so the zero has room. A text that does not fit is emptied,
  // as a cut number would name a wrong process or thread.
  buffer[fits ? length : 0] = u'\0';
  return fits;
}

std::optional<DumpRequest> ParseDumpToolArguments(std::u16string_view arguments) {
  DumpRequest request;
  bool seen[5] = {};
  static constexpr std::u16string_view kNames[5] = {u"-reason=", u"-pid=", u"-tid=", u"-ep=", u"-as="};
  while (!arguments.empty()) {
    if (arguments.front() == u' ' || arguments.front() == u'\t') {
      arguments.remove_prefix(1);
      continue;
    }
    std::size_t end = 0;
    while (end < arguments.size() && arguments[end] != u' ' && arguments[end] != u'\t') ++end;
    const std::u16string_view item = arguments.substr(0, end);
    arguments.remove_prefix(end);
    int option = -1;
    for (int i = 0; i < 5; ++i) {
      // The item must be longer than the name, so "-pid=" without a value matches nothing and
      // fails the whole parse.
      if (item.size() > kNames[i].size() && item.substr(0, kNames[i].size()) == kNames[i]) option = i;
    }
    if (option < 0 || seen[option]) return std::nullopt;
    seen[option] = true;
    const std::u16string_view value = item.substr(kNames[option].size());
    const bool hexadecimal = option >= 3;
    const auto number = ParseNumber(value, hexadecimal, option == 3 ? UINT64_MAX : UINT32_MAX);
    if (!number) return std::nullopt;
    switch (option) {
      case 0: request.reason = static_cast<std::uint32_t>(*number); break;
      case 1: request.processId = static_cast<std::uint32_t>(*number); break;
      case 2: request.threadId = static_cast<std::uint32_t>(*number); break;
      case 3: request.exceptionPointers = *number; break;
      default: request.allocationSize = static_cast<std::uint32_t>(*number); break;
    }
  }
  if (!seen[0] || !seen[1] || !seen[2]) return std::nullopt;
  return request;
}

FrameAreaWriter::FrameAreaWriter(char* area, std::size_t size, const char* separator) noexcept
    : m_area(area), m_size(size), m_separator(separator), m_full(size == 0) {
  // Zeroing everything puts a terminating zero after whatever is appended later. With size 0 the
  // writer starts full and the area is never touched.
  if (size != 0) std::memset(area, 0, size);
}

bool FrameAreaWriter::Piece(const char* text, std::size_t length) noexcept {
  // Full is permanent: otherwise a shorter later piece could still fit and follow a gap.
  if (m_full || !AppendPiece(m_area, m_size, m_length, text, length)) m_full = true;
  return !m_full;
}

bool FrameAreaWriter::Append(const StackFrame& frame) noexcept {
  if (m_full) return false;
  if (m_frames++ > 0 && !Piece(m_separator, std::strlen(m_separator))) return false;
  char number[24];
  if (frame.moduleBase == 0) return Piece(number, HexText(number, frame.address, static_cast<int>(2 * sizeof(void*))));
  const bool named = frame.moduleName != nullptr && frame.moduleName[0] != '\0';
  const bool nameWritten = named ? Piece(frame.moduleName, std::strlen(frame.moduleName))
                                 : Piece(number, HexText(number, frame.moduleBase, 8));
  // The offset in the module: base 0x00400000 and address 0x0040ABCD give "!0x0000ABCD". The text
  // may end inside a frame when a later piece does not fit.
  return nameWritten && Piece("!", 1) && Piece(number, HexText(number, frame.address - frame.moduleBase, 8));
}

std::size_t SeStackTextStart(std::string_view text, std::string_view moduleName) noexcept {
  constexpr int kMostOwnLines = 8;
  // The program's own lines at the start (the exception handling's frames).
  std::size_t cursor = 0;
  int ownLines = 0;
  while (cursor < text.size() && StartsWith(text.substr(cursor), moduleName)) {
    // A ninth own line, or an own line with nothing after it, returns 0, which keeps the whole
    // text.
    if (++ownLines > kMostOwnLines) return 0;
    const std::size_t lineEnd = text.find("\r\n", cursor);
    if (lineEnd == std::string_view::npos) return 0;
    cursor = lineEnd + 2;
  }
  if (ownLines == 0 || cursor >= text.size()) return 0;
  // Passes over the system libraries' frames of the exception dispatch that follow; the text goes
  // on from the last of them.
  std::size_t keep = cursor;
  while (cursor < text.size()) {
    const std::string_view rest = text.substr(cursor);
    if (!StartsWith(rest, "ntdll.dll") && !StartsWith(rest, "USER32.dll")) break;
    // Moves to the start of each system line, so the last one stays in the text: for the lines
    // "app!1", "ntdll.dll!2", "USER32.dll!3" and "x!4" the result is 20, where the USER32.dll line
    // begins.
    keep = cursor;
    const std::size_t lineEnd = text.find("\r\n", cursor);
    if (lineEnd == std::string_view::npos) break;
    cursor = lineEnd + 2;
  }
  return keep;
}

std::string GroupCallStackLines(std::string_view text) {
  std::size_t breaks = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) ++breaks;
  if (breaks <= 3) return std::string(text);
  // With 4 breaks, five frames become lines of 2, 2 and 1; with 6 breaks, seven frames become 3, 3
  // and 1.
  const std::size_t perLine = breaks > 5 ? 3 : 2;
  std::string grouped;
  // Both separators written below have two characters, like the line break they replace, so the
  // result is as long as the input.
  grouped.reserve(text.size());
  std::size_t frame = 0;
  std::size_t position = 0;
  for (;;) {
    const std::size_t lineEnd = text.find("\r\n", position);
    grouped.append(text.substr(position, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - position));
    if (lineEnd == std::string_view::npos) break;
    ++frame;
    grouped += frame % perLine == 0 ? "\r\n" : ", ";
    position = lineEnd + 2;
  }
  return grouped;
}

// Numbers are not padded: process 42 with reason 105 ends in ".42.105.dmp". The other request
// fields are not used.
std::u16string DumpFileName(std::u16string_view programName, std::u16string_view timestamp, const DumpRequest& request) {
  auto decimal = [](std::uint32_t value) {
    char digits[24];
    const std::size_t length = DecimalText(digits, value);
    return std::u16string(digits, digits + length);
  };
  std::u16string name(programName);
  name += u'.';
  name += timestamp;
  name += u'.';
  name += decimal(request.processId);
  name += u'.';
  name += decimal(request.reason);
  name += u".dmp";
  return name;
}

}  // namespace kesto
