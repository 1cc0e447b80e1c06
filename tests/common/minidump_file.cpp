/*
 * Walks the stream directory of a minidump held in memory and copies a few fields into one
 * summary. Directory entries and fixed fields go through a bounds-checked little-endian read,
 * while the comment text is indexed directly once its entry's range has been checked. A range that
 * fails a check ends the whole parse with nullopt, so a caller does not get a half-filled summary.
 */
#include "common/minidump_file.h"

#include <cstring>

namespace kesto::testing {
namespace {

constexpr std::uint32_t kThreadListStream = 3;
constexpr std::uint32_t kExceptionStream = 6;
constexpr std::uint32_t kCommentStreamW = 11;

bool Read32(const std::vector<unsigned char>& bytes, std::uint64_t offset, std::uint32_t& value) {
  // The 64-bit offset keeps the addition from wrapping for positions built from 32-bit file
  // fields.
  if (offset + 4 > bytes.size()) return false;
  value = static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
          static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
  return true;
}

}  // namespace

std::optional<MinidumpSummary> ReadMinidump(const std::vector<unsigned char>& bytes) {
  if (bytes.size() < 32 || std::memcmp(bytes.data(), "MDMP", 4) != 0) return std::nullopt;
  std::uint32_t streamCount = 0;
  std::uint32_t directory = 0;
  if (!Read32(bytes, 8, streamCount) || !Read32(bytes, 12, directory)) return std::nullopt;
  MinidumpSummary summary;
  for (std::uint32_t i = 0; i < streamCount; ++i) {
    // Entries are 12 bytes apart: directory 32 and i 2 give entry 56, with type at 56, size at 60
    // and rva at 64.
    const std::uint64_t entry = directory + 12ull * i;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::uint32_t rva = 0;
    if (!Read32(bytes, entry, type) || !Read32(bytes, entry + 4, size) || !Read32(bytes, entry + 8, rva)) {
      return std::nullopt;
    }
    // Entries of type 0 are exempt, so their size and rva may hold anything; for the others this
    // check bounds the comment loop.
    if (type != 0 && static_cast<std::uint64_t>(rva) + size > bytes.size()) return std::nullopt;
    if (type == kExceptionStream) {
      // ThreadId, alignment, then the exception record, whose first member is the code.
      if (!Read32(bytes, rva, summary.exceptionThreadId) || !Read32(bytes, rva + 8ull, summary.exceptionCode)) {
        return std::nullopt;
      }
      summary.hasExceptionStream = true;
    } else if (type == kThreadListStream) {
      if (!Read32(bytes, rva, summary.threadCount)) return std::nullopt;
    } else if (type == kCommentStreamW) {
      // An odd last byte is ignored: size 5 reads units at 0 and 2.
      for (std::uint32_t at = 0; at + 1 < size; at += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[rva + at] | bytes[rva + at + 1] << 8);
        if (unit == u'\0') break;
        summary.comment += unit;
      }
    }
  }
  return summary;
}

}  // namespace kesto::testing
