/*
 * Serialises file groups into one growing byte buffer. AppendFileGroup turns a group's attributes
 * and data into records, and both it and the text overload pass through the span overload of
 * AppendRecord, which alone touches the buffer. Output order is simply call order.
 */
#include "record_stream_writer.h"

#include <algorithm>
#include <stdexcept>

namespace kesto::packer {
namespace {

// A record's length field holds 32 bits (size_t may hold fewer: then nothing exceeds it).
bool ExceedsLengthField(std::uint64_t size) { return size > 0xFFFFFFFFu; }

}  // namespace

void RecordStreamWriter::AppendRecord(std::uint8_t type, std::span<const std::uint8_t> payload) {
  // Checked before anything is appended, so an oversized payload leaves the buffer unchanged and
  // the cast below cannot truncate.
  if (ExceedsLengthField(payload.size())) throw std::length_error("a record payload exceeds 4 GiB");
  const auto length = static_cast<std::uint32_t>(payload.size());
  m_bytes.push_back(type);
  // Highest byte first: a length of 258 is written as 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) m_bytes.push_back(static_cast<std::uint8_t>(length >> shift));
  m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
}

void RecordStreamWriter::AppendRecord(std::uint8_t type, std::string_view text) {
  AppendRecord(type, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void RecordStreamWriter::AppendFileGroup(const PackedFileGroup& group, std::span<const std::uint8_t> data,
                                         std::uint32_t maxDataRecord) {
  AppendRecord(record_type::kFileName, group.name);
  if (group.fileClass != file_class::kProductFile) {
    const std::optional<std::uint8_t> classRecord = RecordOfClass(group.fileClass);
    if (!classRecord) throw std::invalid_argument("not a file class: " + std::to_string(group.fileClass));
    AppendRecord(*classRecord, std::span<const std::uint8_t>());
  }
  if (group.archMask != kArchBoth) AppendRecord(record_type::kArchMask, std::span(&group.archMask, 1));
  // The requirement's type value is itself the record type, so 0 can mean that there is none.
  if (group.reqWinVerType != 0) AppendRecord(group.reqWinVerType, group.reqWinVer);
  if (group.targetDir == TargetDirToken::kSystem32) AppendRecord(record_type::kTargetDir, kSystem32Token);
  if (group.targetDir == TargetDirToken::kSysWow64) AppendRecord(record_type::kTargetDir, kSysWow64Token);
  if (group.options != 0) AppendRecord(record_type::kFileOptions, std::span(&group.options, 1));

  // With a limit of 0, pos would never advance and non-empty data would loop forever.
  if (maxDataRecord == 0) throw std::invalid_argument("file data records need room for one byte");
  std::size_t pos = 0;
  // Ten bytes with a limit of 4 give records of 4, 4 and 2.
  do {
    const std::size_t take = std::min<std::size_t>(maxDataRecord, data.size() - pos);
    AppendRecord(record_type::kFileData, data.subspan(pos, take));
    pos += take;
  } while (pos < data.size());
}

}  // namespace kesto::packer
