/*
 * Feeds hand-built record streams to the parser and compares the callbacks it makes, logged as
 * text lines, with the expected ones. Most tests go through a fixture helper that cuts the stream
 * at chosen offsets, so one stream can be replayed under many splits and its logs compared as
 * wholes. The others call the parser directly, to stop in the middle of a record and look at its
 * state or its refusal.
 */
#include "payload/record_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload/payload_rules.h"
#include "payload_test_support.h"

namespace kesto {
namespace {

using testing::Bytes;
using testing::FailureOf;
using testing::Records;
using testing::ToBytes;

// Writes every event as one line, so that two runs compare as wholes.
class EventLog : public RecordHandler {
 public:
  void OnHeaderRecord(std::uint8_t type, std::span<const std::uint8_t> payload) override {
    events.push_back("header " + std::to_string(type) + " '" + std::string(payload.begin(), payload.end()) + "'");
  }
  void OnFileDataBegin() override { events.push_back("data begin"); }
  void OnFileData(std::span<const std::uint8_t> piece) override {
    // An empty data record must show up as a begin and an end with no piece between them.
    EXPECT_FALSE(piece.empty());
    // Pieces are joined: how the stream was split must not show.
    if (!events.empty() && events.back().starts_with("data '")) {
      // Drops the closing quote before appending: 'hel' followed by "lo " becomes 'hello '.
      // Separate records never merge, because "data end" and "data begin" lie between them.
      events.back().pop_back();
      events.back() += std::string(piece.begin(), piece.end()) + "'";
    } else {
      events.push_back("data '" + std::string(piece.begin(), piece.end()) + "'");
    }
  }
  void OnFileDataEnd() override { events.push_back("data end"); }

  std::vector<std::string> events;
};

class RecordParserTest : public ::testing::Test {
 protected:
  // Cuts are offsets from the start of the stream, in ascending order and no larger than its size;
  // otherwise the unsigned cut - start would wrap. The bytes after the last cut go in a final
  // call, so an empty list means a single call.
  std::vector<std::string> Parse(const Bytes& stream, const std::vector<std::size_t>& cuts) {
    RecordParser parser;
    parser.Reset(m_header);
    EventLog log;
    std::size_t start = 0;
    for (std::size_t cut : cuts) {
      parser.Consume(std::span<const std::uint8_t>(stream).subspan(start, cut - start), log);
      start = cut;
    }
    parser.Consume(std::span<const std::uint8_t>(stream).subspan(start), log);
    // Holds only for streams that end with a complete record.
    EXPECT_TRUE(parser.AtRecordBoundary());
    return log.events;
  }

  // Handed to the parser by Reset. It is not cleared between Parse calls, so later runs in a test
  // start with whatever earlier ones left there.
  std::uint8_t m_header[kHeaderMessageMax] = {};
};

// Every record kind, empty records included.
Bytes SampleStream() {
  return Records()
      .Add(record_type::kFileName, "dir\\a.txt")
      .Add(0x02, "")
      .Add(record_type::kArchMask, Bytes{0x01})
      .Add(record_type::kFileData, "hello ")
      .Add(record_type::kFileData, "")
      .Add(record_type::kFileData, "world")
      .Add(record_type::kFileName, "")
      .Add(record_type::kMinWinVer, "10.0.17763")
      .Add(record_type::kFileData, "")
      .Stream();
}

TEST_F(RecordParserTest, EventsOfAContiguousStream) {
  EXPECT_EQ(Parse(SampleStream(), {}),
            (std::vector<std::string>{"header 1 'dir\\a.txt'", "header 2 ''", "header 100 '\x01'", "data begin",
                                      "data 'hello '", "data end", "data begin", "data end", "data begin",
                                      "data 'world'", "data end", "header 1 ''", "header 101 '10.0.17763'",
                                      "data begin", "data end"}));
}

// A type byte, a length field, a header payload or file data split anywhere parses as if whole.
TEST_F(RecordParserTest, AnySplitGivesTheSameEvents) {
  const Bytes stream = SampleStream();
  const std::vector<std::string> whole = Parse(stream, {});
  // Both ends are included, so the parser also gets an empty span, first at cut 0 and last at cut
  // == size.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    EXPECT_EQ(Parse(stream, {cut}), whole) << "split at " << cut;
  }
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < stream.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(Parse(stream, everyByte), whole);
}

TEST_F(RecordParserTest, HeaderPayloadLimit) {
  const Bytes longest = Records().Add(record_type::kFileName, std::string(4096, 'n')).Stream();
  // The stream is 5 + 4096 bytes, so the cut at 3000 falls inside the name, which must still
  // arrive as one event.
  EXPECT_EQ(Parse(longest, {3000}).size(), 1u);

  // Refused as soon as the length field is complete, before any payload byte.
  const Bytes tooLong = Records().Add(record_type::kMinWinVer, std::string(4097, '1')).Stream();
  RecordParser parser;
  parser.Reset(m_header);
  EventLog log;
  EXPECT_EQ(FailureOf([&] { parser.Consume(std::span<const std::uint8_t>(tooLong).first(5), log); }),
            u"WriteFilesFromLzmaStream::ProcessOutBytes: unsupported header message size 4097, maximum: 4096");
  EXPECT_TRUE(log.events.empty());

  // File data has no such limit; the length field is big-endian.
  const Bytes big = Records().Add(record_type::kFileData, std::string(70000, 'd')).Stream();
  // 70000 is 0x00011170, most significant byte first.
  EXPECT_EQ((Bytes(big.begin(), big.begin() + 5)), (Bytes{0x66, 0x00, 0x01, 0x11, 0x70}));
  EXPECT_EQ(Parse(big, {}).size(), 3u);
}

TEST_F(RecordParserTest, ReportsWhereItStands) {
  const Bytes stream = Records().Add(record_type::kFileData, "abc").Add(record_type::kFileName, "x").Stream();
  RecordParser parser;
  parser.Reset(m_header);
  EventLog log;
  const std::span<const std::uint8_t> all(stream);
  // The first record takes 8 bytes: type, four of length, "abc". Three bytes leave the length half
  // read.
  parser.Consume(all.first(3), log);
  EXPECT_EQ(parser.GetState(), RecordParser::State::kReadLength);
  EXPECT_EQ(parser.RecordType(), record_type::kFileData);
  // Two more length bytes and the 'a'.
  parser.Consume(all.subspan(3, 3), log);
  EXPECT_EQ(parser.GetState(), RecordParser::State::kReadFileData);
  parser.Consume(all.subspan(6, 2), log);
  EXPECT_TRUE(parser.AtRecordBoundary());
  // Type and full length of the second record, with its one payload byte still to come.
  parser.Consume(all.subspan(8, 5), log);
  EXPECT_EQ(parser.GetState(), RecordParser::State::kReadHeaderPayload);
  EXPECT_FALSE(parser.AtRecordBoundary());
}

}  // namespace
}  // namespace kesto
