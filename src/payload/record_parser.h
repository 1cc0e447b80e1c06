#pragma once

// The framing of the record stream, applied as the decompressed bytes arrive: records straddle
// output chunks freely, and only header payloads (at most 4096 bytes) are collected. What the
// records mean is the handler's business.

#include <cstddef>
#include <cstdint>
#include <span>

#include "support/no_copy.h"

namespace kesto {

class RecordHandler {
 public:
  // A complete header record (any type but file data); payload is empty for length 0.
  virtual void OnHeaderRecord(std::uint8_t type, std::span<const std::uint8_t> payload) = 0;
  // A file data record starts: its length field is complete (the record may be empty).
  virtual void OnFileDataBegin() = 0;
  // The next piece of the current file data record (never empty).
  virtual void OnFileData(std::span<const std::uint8_t> piece) = 0;
  // The last byte of the current file data record has been handed over.
  virtual void OnFileDataEnd() = 0;

 protected:
  ~RecordHandler() = default;
};

class RecordParser : NoCopy {
 public:
  enum class State : std::uint8_t { kExpectType, kReadLength, kReadHeaderPayload, kReadFileData };

  // headerBuffer receives header payloads; it must hold kHeaderMessageMax bytes.
  void Reset(std::span<std::uint8_t> headerBuffer) noexcept;

  // Parses the bytes; the handler is called for every record event they complete. A header
  // payload longer than the header buffer raises InstallError.
  void Consume(std::span<const std::uint8_t> bytes, RecordHandler& handler);

  State GetState() const noexcept { return m_state; }
  // The type of the record being read (valid outside kExpectType).
  std::uint8_t RecordType() const noexcept { return m_type; }
  // True between records.
  bool AtRecordBoundary() const noexcept { return m_state == State::kExpectType; }

 private:
  // Called when the length field is complete; zero-length records complete at once.
  void LengthComplete(RecordHandler& handler);

  State m_state = State::kExpectType;
  std::uint8_t m_type = 0;
  std::uint32_t m_length = 0;
  std::uint32_t m_expected = 0;  // bytes still expected for the current field or payload
  std::span<std::uint8_t> m_header;
  std::size_t m_headerFill = 0;
};

}  // namespace kesto
