/*
 * Checks how a version packed into one number, with an optional suffix, is built, printed, parsed
 * and ordered. The number is major * 256 + minor, so 9.67 is 9 * 256 + 67 = 0x943. Parse and
 * Compare are driven by tables, and Compare is fed with parsed text, so a parsing error can show
 * up in the ordering cases too.
 */
#include "installer/hv_version.h"

#include <gtest/gtest.h>

#include "common/text_printers.h"
#include "installer/product.h"

namespace kesto {
namespace {

TEST(HvVersion, TextForms) {
  const HvVersion product = ProductVersion();
  EXPECT_EQ(product.Number(), 0x943);
  EXPECT_EQ(product.CoreText(), u"9.67");
  EXPECT_EQ(product.FullText(), u"9.67-69");
  EXPECT_EQ(product.OrderingText(), u"9.67-69");
  // The leading "v" appears with a two-digit major number. It sorts after the digits, so 10.02
  // comes after 9.67 even where the texts are compared character by character.
  EXPECT_EQ(HvVersion::FromParts(10, 2, "-1").OrderingText(), u"v10.02-1");
  EXPECT_EQ(HvVersion::FromParts(9, 5).FullText(), u"9.05");
  EXPECT_EQ(HvVersion().FullText(), u"");
  EXPECT_EQ(HvVersion(HvVersion::kInvalid, {}).FullText(), u"(invalid)");
  // A space is not allowed in a suffix, and a bad suffix spoils the whole version although the
  // number itself is good.
  EXPECT_EQ(HvVersion(0x943, "bad suffix").FullText(), u"(invalid)");
  EXPECT_FALSE(HvVersion::FromParts(9, 100).IsValid());
}

struct ParseCase {
  std::u16string_view text;
  std::int32_t number;
  std::string_view suffix;
};

class HvVersionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HvVersionParse, Reads) {
  const HvVersion v = HvVersion::Parse(GetParam().text);
  EXPECT_EQ(v.Number(), GetParam().number);
  EXPECT_EQ(v.Suffix(), GetParam().suffix);
}

constexpr std::int32_t kUnset = HvVersion::kUnset;
constexpr std::int32_t kInvalid = HvVersion::kInvalid;

// Blank text gives kUnset and malformed text kInvalid; the two must stay apart. The minor number
// needs exactly two digits, and the major number stops at 65535.
INSTANTIATE_TEST_SUITE_P(
    Table, HvVersionParse,
    ::testing::ValuesIn(std::vector<ParseCase>{
        {u"9.67-69", 0x943, "-69"},
        {u" \tv9.05\r\n", 0x905, ""},
        {u"V10.02-1", 10 * 256 + 2, "-1"},
        {u"9.67-Pre1", 0x943, "-Pre1"},
        {u"9.67beta", 0x943, "beta"},
        {u"9.67 beta", kInvalid, ""},
        {u"9.675", kInvalid, ""},  // a suffix cannot begin with a digit
        {u"9.6", kInvalid, ""},
        {u"9.", kInvalid, ""},
        {u"9", kInvalid, ""},
        {u".67", kInvalid, ""},
        {u"v", kInvalid, ""},
        {u"x9.67", kInvalid, ""},
        {u"65535.99", 65535 * 256 + 99, ""},
        {u"65536.00", kInvalid, ""},
        {u"9.67-a_b", kInvalid, ""},
        {u"9.67-12345678901234567890", 0x943, "-123456789012345"},  // kept to 16 characters
        {u"", kUnset, ""},
        {u"  \t ", kUnset, ""},
    }));

struct CompareCase {
  std::u16string_view a;
  std::u16string_view b;
  int sign;
};

class HvVersionCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(HvVersionCompare, Orders) {
  const int result = HvVersion::Compare(HvVersion::Parse(GetParam().a), HvVersion::Parse(GetParam().b));
  EXPECT_EQ((result > 0) - (result < 0), GetParam().sign) << result;
}

// Equal numbers are decided by the suffix: "-Pre1" ranks below no suffix, "-69" above it. Suffixes
// compare as text, so "-69" comes before "-7".
INSTANTIATE_TEST_SUITE_P(Table, HvVersionCompare,
                         ::testing::ValuesIn(std::vector<CompareCase>{
                             {u"9.67", u"9.67-Pre1", 1},
                             {u"9.67-69", u"9.67", 1},
                             {u"9.67-69", u"9.67-7", -1},
                             {u"9.67-6", u"9.67-69", -1},
                             {u"9.68", u"9.67-99", 1},
                             {u"9.67-69", u"9.67-69", 0},
                             {u"9.67", u"9.67", 0},
                             {u"9.67-Pre1", u"9.67-Pre2", -1},
                             {u"10.00", u"9.99", 1},
                         }));

}  // namespace
}  // namespace kesto
