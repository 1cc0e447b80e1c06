// What the host's text conversion can show: a file name that is not UTF-8 (Windows' converter
// replaces such bytes instead of failing).
#include <gtest/gtest.h>

#include "payload_test_support.h"

namespace kesto {
namespace {

using testing::FailureOf;
using testing::Pack;
using testing::RecordingWriter;
using testing::Records;

TEST(RecordRulesHost, FileNameThatIsNotUtf8) {
  PayloadExtractor extractor;
  RecordingWriter writer;
  const auto records = Records().Add(record_type::kFileName, "bad\xC3(.txt").Add(record_type::kFileData, "x").Stream();
  EXPECT_EQ(FailureOf([&] { extractor.Run(Pack(records), 0x7F, false, writer); }), u"Narrow-to-wide conversion failed");
  EXPECT_EQ(writer.beginCalls, 0);
}

}  // namespace
}  // namespace kesto
