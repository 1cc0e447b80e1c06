/*
 * Maps record types to class bits and back through one table, and reads the text payloads that
 * state Windows versions and target directories. The functions keep no state and are noexcept, so
 * unusable input shows in the return value alone.
 */
#include "payload/payload_rules.h"

namespace kesto {
namespace {

// Class records 0x02..0x07 in order.
constexpr std::uint32_t kClassOfRecord[] = {0x01, 0x02, 0x08, 0x10, 0x20, 0x40};

}  // namespace

// The range check keeps the index within the six table entries: type 0x04 is entry 2 and gives
// class 0x08.
std::optional<std::uint32_t> ClassOfRecord(std::uint8_t type) noexcept {
  if (type < record_type::kClassFirst || type > record_type::kClassLast) return std::nullopt;
  return kClassOfRecord[type - record_type::kClassFirst];
}

std::optional<std::uint8_t> RecordOfClass(std::uint32_t fileClass) noexcept {
  for (std::uint8_t type = record_type::kClassFirst; type <= record_type::kClassLast; ++type) {
    if (kClassOfRecord[type - record_type::kClassFirst] == fileClass) return type;
  }
  return std::nullopt;
}

bool IsKnownRecordType(std::uint8_t type) noexcept {
  return type == record_type::kFileName || ClassOfRecord(type).has_value() ||
         (type >= record_type::kArchMask && type <= record_type::kBelowWinVer);
}

WindowsVersionNumbers ParseWindowsVersionText(std::string_view text) noexcept {
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t pos = 0;
  // "6.1sp1.7601" gives 6, 1 and 7601; "10" leaves minor and build at 0.
  for (int i = 0; i < 3; ++i) {
    std::uint64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      // From this cap the next digit gives at most 42,949,672,969, which fits 64 bits and is
      // capped again.
      if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu + std::uint64_t{1};  // stays too large, no wrap
      ++pos;
    }
    parts[i] = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    // The component ends at the next dot; whatever else it holds does not count.
    while (pos < text.size() && text[pos] != '.') ++pos;
    if (pos == text.size()) break;
    ++pos;
  }
  return WindowsVersionNumbers{parts[0], parts[1], parts[2]};
}

std::optional<TargetDirToken> ParseTargetDirToken(std::string_view text) noexcept {
  if (text == kSystem32Token) return TargetDirToken::kSystem32;
  if (text == kSysWow64Token) return TargetDirToken::kSysWow64;
  return std::nullopt;
}

}  // namespace kesto
