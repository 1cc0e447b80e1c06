// libFuzzer target: the payload's record parser alone (no container, no decoder), so that it runs
// at full speed. The first two bytes seed the chunk sizes the stream is handed over in (from one
// byte to the whole rest); the rest is the record stream. Oracle: the fuzzer's own framing of the
// whole stream at once (a type byte, a 32-bit big-endian length, the payload; file data records
// of any length, other records of at most kHeaderMessageMax bytes) must give the same events:
// every header record with its payload, every file data record's bytes joined, its begin and end,
// the same refusal of an oversized header at the same place, and the same state at the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "payload/payload_rules.h"
#include "payload/record_parser.h"
#include "support/exceptions.h"

namespace {

using namespace kesto;
using fuzz::Finding;

// Events as text, so that the two runs compare at once: "H<type>:<payload>", "B", "D<bytes>", "E".
struct Events final : RecordHandler {
  std::string log;
  bool inFile = false;
  void OnHeaderRecord(std::uint8_t type, std::span<const std::uint8_t> payload) override {
    if (inFile) Finding("a header record inside file data");
    log += 'H';
    log += static_cast<char>(type);
    log.append(payload.begin(), payload.end());
    log += '|';
  }
  void OnFileDataBegin() override {
    if (inFile) Finding("a file data record begins inside another");
    inFile = true;
    log += 'B';
  }
  void OnFileData(std::span<const std::uint8_t> piece) override {
    if (!inFile || piece.empty()) Finding("file data outside a record, or an empty piece");
    log.append(piece.begin(), piece.end());
  }
  void OnFileDataEnd() override {
    if (!inFile) Finding("a file data record ends that did not begin");
    inFile = false;
    log += 'E';
  }
};

struct Framing {
  std::string log;
  bool refused = false;
  bool atBoundary = true;
};

Framing Reference(std::span<const std::uint8_t> s) {
  Framing f;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::uint8_t type = s[at];
    if (s.size() - at < 5) {
      f.atBoundary = false;
      return f;
    }
    const std::uint32_t length = (std::uint32_t{s[at + 1]} << 24) | (std::uint32_t{s[at + 2]} << 16) |
                                 (std::uint32_t{s[at + 3]} << 8) | s[at + 4];
    at += 5;
    const std::size_t available = std::min<std::size_t>(length, s.size() - at);
    if (type == record_type::kFileData) {
      f.log += 'B';
      f.log.append(s.begin() + at, s.begin() + at + available);
      if (available < length) {
        f.atBoundary = false;
        return f;
      }
      f.log += 'E';
    } else {
      if (length > kHeaderMessageMax) {
        f.refused = true;
        f.atBoundary = false;
        return f;
      }
      if (available < length) {
        f.atBoundary = false;
        return f;
      }
      f.log += 'H';
      f.log += static_cast<char>(type);
      f.log.append(s.begin() + at, s.begin() + at + length);
      f.log += '|';
    }
    at += length;
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::uint32_t seed = data[0] | (data[1] << 8);
  const std::span<const std::uint8_t> stream(data + 2, size - 2);

  std::vector<std::uint8_t> header(kHeaderMessageMax);
  RecordParser parser;
  parser.Reset(header);
  Events events;
  bool refused = false;
  try {
    std::size_t at = 0;
    while (at < stream.size()) {
      seed = seed * 1103515245u + 12345u;
      const std::size_t limit = (seed >> 28) == 0 ? stream.size() : (seed >> 16) % 64 + 1;
      const std::size_t take = std::min(limit, stream.size() - at);
      parser.Consume(stream.subspan(at, take), events);
      at += take;
    }
  } catch (const WException&) {
    refused = true;
  }

  const Framing expected = Reference(stream);
  if (refused != expected.refused) Finding("the parser and the framing disagree about refusing a header");
  if (events.log != expected.log) Finding("the parser's events differ from the framing's records");
  if (!refused && parser.AtRecordBoundary() != expected.atBoundary) Finding("the parser ends in another state");
  if (!refused && events.inFile != (parser.GetState() == RecordParser::State::kReadFileData)) {
    Finding("a file data record left open without the parser reading file data");
  }
  return 0;
}
