#pragma once

// Writes the payload's record stream: records of a type byte, a big-endian 32-bit length and the
// payload, one file group after another.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "payload/payload_rules.h"

namespace kesto::packer {

// One file group's header attributes, as the packer writes them.
struct PackedFileGroup {
  std::string name;  // UTF-8, backslashes
  std::uint32_t fileClass = file_class::kProductFile;
  std::uint8_t archMask = kArchBoth;
  std::uint8_t reqWinVerType = 0;  // 0, record_type::kMinWinVer or record_type::kBelowWinVer
  std::string reqWinVer;            // "10.0.17763"
  TargetDirToken targetDir = TargetDirToken::kNone;
  std::uint8_t options = 0;
};

class RecordStreamWriter {
 public:
  void AppendRecord(std::uint8_t type, std::span<const std::uint8_t> payload);
  void AppendRecord(std::uint8_t type, std::string_view text);

  // FileName, the class record (unless class 0x04), ArchMask (unless both), the version
  // requirement, TargetDir and FileOptions (when given), then the data in FileData records of at
  // most maxDataRecord bytes (one empty record for an empty file).
  void AppendFileGroup(const PackedFileGroup& group, std::span<const std::uint8_t> data,
                       std::uint32_t maxDataRecord = kFileDataRecordMax);

  const std::vector<std::uint8_t>& Bytes() const noexcept { return m_bytes; }
  std::vector<std::uint8_t> Take() noexcept { return std::move(m_bytes); }

 private:
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace kesto::packer
