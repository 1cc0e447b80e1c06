/*
 * Cuts a byte stream into records of one type byte, a four-byte big-endian length and a payload,
 * and tells a RecordHandler as the parts complete. The members hold all progress, so a chunk may
 * end anywhere, even inside a length field. Reset has to supply the buffer before a header record
 * with a payload arrives, as the default one is empty.
 */
#include "payload/record_parser.h"

#include <algorithm>
#include <cstring>

#include "installer/install_error.h"
#include "payload/payload_rules.h"
#include "support/number_text.h"

namespace kesto {

void RecordParser::Reset(std::span<std::uint8_t> headerBuffer) noexcept {
  m_state = State::kExpectType;
  m_type = 0;
  m_length = 0;
  m_expected = 0;
  m_header = headerBuffer;
  m_headerFill = 0;
}

void RecordParser::LengthComplete(RecordHandler& handler) {
  // Until here m_expected counted the missing length bytes; from now on it counts the missing
  // payload bytes.
  m_expected = m_length;
  if (m_type == record_type::kFileData) {
    m_state = State::kReadFileData;
    handler.OnFileDataBegin();
    // An empty record ends here, because Consume would notice its end only when a further byte
    // arrived.
    if (m_expected == 0) {
      m_state = State::kExpectType;
      handler.OnFileDataEnd();
    }
    return;
  }
  // This check is what keeps the memcpy in Consume inside the buffer.
  if (m_length > m_header.size()) {
    // A fixed report text that logs match: the function it names is part of the text.
    ncstring message(u"WriteFilesFromLzmaStream::ProcessOutBytes: unsupported header message size ");
    message += DecimalText(m_length);
    message += u", maximum: ";
    message += DecimalText(static_cast<std::uint64_t>(m_header.size()));
    throw InstallError(std::move(message), 0);
  }
  m_state = State::kReadHeaderPayload;
  m_headerFill = 0;
  if (m_expected == 0) {
    m_state = State::kExpectType;
    handler.OnHeaderRecord(m_type, {});
  }
}

void RecordParser::Consume(std::span<const std::uint8_t> bytes, RecordHandler& handler) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    switch (m_state) {
      case State::kExpectType:
        m_type = bytes[pos++];
        m_length = 0;
        m_expected = 4;
        m_state = State::kReadLength;
        break;

      case State::kReadLength:
        // The bytes 00 00 01 02 give 258.
        m_length = (m_length << 8) | bytes[pos++];
        if (--m_expected == 0) LengthComplete(handler);
        break;

      case State::kReadHeaderPayload: {
        const std::size_t take = std::min<std::size_t>(m_expected, bytes.size() - pos);
        std::memcpy(m_header.data() + m_headerFill, bytes.data() + pos, take);
        m_headerFill += take;
        m_expected -= static_cast<std::uint32_t>(take);
        pos += take;
        if (m_expected == 0) {
          m_state = State::kExpectType;
          // The span points into the shared buffer, which the next header record overwrites, so a
          // handler must copy what it keeps.
          handler.OnHeaderRecord(m_type, m_header.first(m_headerFill));
        }
        break;
      }

      case State::kReadFileData: {
        const std::size_t take = std::min<std::size_t>(m_expected, bytes.size() - pos);
        m_expected -= static_cast<std::uint32_t>(take);
        handler.OnFileData(bytes.subspan(pos, take));
        pos += take;
        if (m_expected == 0) {
          m_state = State::kExpectType;
          handler.OnFileDataEnd();
        }
        break;
      }

      default:
        // A fixed report text that logs match: the function it names is part of the text.
        throw InstallError(u"WriteFilesFromLzmaStream::ProcessOutBytes() - invalid state", 0);
    }
  }
}

}  // namespace kesto
