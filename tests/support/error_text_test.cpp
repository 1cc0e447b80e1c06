/*
 * Checks how an error kind and a 64-bit code become text: the bare kind and code, the built-in
 * table of messages, and the full description with the call's name in front. A description uses a
 * message when there is one for the code and otherwise falls back to the bare kind and code with a
 * period. Kinds are mostly passed as plain numbers: 2 for Windows errors, 15 for statuses and 16
 * for COM errors. Where a full description is compared with a fixed string, the code is one
 * without a message, so the result does not depend on the system's wording.
 */
#include "support/error_text.h"

#include <gtest/gtest.h>

#include "common/text_printers.h"

namespace kesto {
namespace {

struct KindAndCodeCase {
  std::uint32_t kind;
  std::uint64_t code;
  bool period;
  std::u16string_view expected;
};

class FormatKindAndCode : public ::testing::TestWithParam<KindAndCodeCase> {};

TEST_P(FormatKindAndCode, Formats) {
  const KindAndCodeCase& c = GetParam();
  EXPECT_EQ(FormatErrorKindAndCode(c.kind, c.code, c.period), c.expected);
}

// The rows lie on both sides of each change of form. 99999 is still decimal, while 100000 becomes
// 0x000186A0. In 0xFFFFFFFF80070005 the upper half only repeats the sign bit, so it is dropped and
// 80070005 remains; in 0x100000000 the upper half carries a value, so all 16 digits are printed.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatKindAndCode,
    ::testing::ValuesIn(std::vector<KindAndCodeCase>{
        {2, 5, true, u"Windows error 5."},
        {2, 0, false, u"Windows error 0"},
        {2, 99999, true, u"Windows error 99999."},
        {2, 100000, true, u"Windows error 0x000186A0."},
        {2, 123456, false, u"Windows error 0x0001E240"},
        {15, 0xC0000022, false, u"Windows status 0xC0000022"},
        {16, 0x80040154, false, u"COM error 0x80040154"},
        {16, 1, false, u"COM error 1"},
        {7, 1, true, u"COM error 1."},  // every other kind is named as a COM error
        // A negative 32-bit value widened with its sign still prints as 8 digits.
        {16, 0xFFFFFFFF80070005ull, false, u"COM error 0x80070005"},
        {2, 0xFFFFFFFFFFFFFFFFull, false, u"Windows error 0xFFFFFFFF"},
        // 64-bit codes print with 16 digits.
        {2, 0x100000000ull, true, u"Windows error 0x0000000100000000."},
        {16, 0x123456789ABCDEFull, false, u"COM error 0x0123456789ABCDEF"},
    }));

TEST(BuiltInErrorText, HasTheTableRows) {
  // Counting over the whole range notices a row that was lost or added by mistake. A deliberate
  // change to the rows up to 12200 must change the number below too.
  int windowsRows = 0;
  for (std::uint64_t code = 0; code <= 12200; ++code) {
    if (GetBuiltInErrorText(kErrorKindWindows, code)) ++windowsRows;
  }
  EXPECT_EQ(windowsRows, 112);

  // HRESULT rows outside 0x8007xxxx (those are looked up as Windows errors, below).
  int comRows = 0;
  for (std::uint64_t code : {0x0ull, 0x1ull, 0x8000FFFFull, 0x800401E5ull}) {
    if (GetBuiltInErrorText(kErrorKindCom, code)) ++comRows;
  }
  for (std::uint64_t code = 0x80004000; code <= 0x80005020; ++code) {
    if (GetBuiltInErrorText(kErrorKindCom, code)) ++comRows;
  }
  // The first 4 are the single codes above; the other 23 come from the scanned range.
  EXPECT_EQ(comRows, 4 + 5 + 17 + 1);
  // This code and the next lie inside the scanned range but have no row, so a lookup must match
  // the exact code and not a span of codes.
  EXPECT_FALSE(GetBuiltInErrorText(kErrorKindCom, 0x80004006));
  EXPECT_FALSE(GetBuiltInErrorText(kErrorKindCom, 0x80005011));
}

TEST(BuiltInErrorText, QuotedRows) {
  EXPECT_EQ(*GetBuiltInErrorText(16, 0x0), u"Success.");
  EXPECT_EQ(*GetBuiltInErrorText(16, 0x1), u"Partial success.");
  EXPECT_EQ(*GetBuiltInErrorText(16, 0x80004005), u"Unspecified failure.");
  EXPECT_EQ(*GetBuiltInErrorText(16, 0x80005000), u"An invalid ADSI pathname was passed.");
  EXPECT_EQ(*GetBuiltInErrorText(2, 2), u"The system cannot find the file specified.");
  EXPECT_EQ(*GetBuiltInErrorText(2, 5), u"Access is denied.");
  EXPECT_EQ(*GetBuiltInErrorText(2, 10004), u"A blocking operation was interrupted by a call to WSACancelBlockingCall.");
  EXPECT_EQ(*GetBuiltInErrorText(2, 11001), u"No such host is known.");
  EXPECT_EQ(*GetBuiltInErrorText(2, 12002), u"The request has timed out.");
  EXPECT_EQ(*GetBuiltInErrorText(2, 12175), u"WinINet failed to perform content decoding on the response.");
  // An HRESULT made from a Windows error is looked up as that error.
  EXPECT_EQ(*GetBuiltInErrorText(16, 0x80070002), u"The system cannot find the file specified.");
  // The low 16 bits are 0x000E, so this is the row of Windows error 14.
  EXPECT_EQ(*GetBuiltInErrorText(16, 0x8007000E),
            u"Not enough memory resources are available to complete this operation.");
  EXPECT_FALSE(GetBuiltInErrorText(16, 0x80070057));  // Windows error 87 has no row
  EXPECT_FALSE(GetBuiltInErrorText(15, 0xC0000022));
  EXPECT_FALSE(GetBuiltInErrorText(2, 12035));
  // The low 32 bits are 2, which has a row. The lookup must compare the whole code, or this one
  // would wrongly get the text of error 2.
  EXPECT_FALSE(GetBuiltInErrorText(2, 0x100000002ull));
}

TEST(DescribeError, X509RevocationHasItsOwnText) {
  const ncstring text = DescribeError(2, 12057);
  EXPECT_TRUE(text.starts_with(u"Windows could not verify the revocation status of an X.509 certificate."));
  EXPECT_TRUE(text.ends_with(u"is still valid."));
  EXPECT_TRUE(DescribeErrorWithCode(2, 12057, u"").starts_with(u"Windows error 12057: Windows could not verify"));
}

TEST(DescribeError, UnknownCodesGetTheGenericText) {
  EXPECT_EQ(DescribeError(2, 123456), u"Windows error 0x0001E240.");
  EXPECT_EQ(DescribeError(16, 0xA0001234), u"COM error 0xA0001234.");
  // The generic text already holds kind and code, so they are not put in front a second time; only
  // the call's name is added.
  EXPECT_EQ(DescribeErrorWithCode(16, 0xA0001234, u"CoCreateInstance()"), u"CoCreateInstance(): COM error 0xA0001234.");
  EXPECT_EQ(DescribeErrorWithCode(2, 0x100000000ull, u""), u"Windows error 0x0000000100000000.");
}

TEST(DescribeError, PrefixAndTextAreJoined) {
  const ncstring described = DescribeErrorWithCode(2, 2, u"CreateFile()");
  EXPECT_TRUE(described.starts_with(u"CreateFile(): Windows error 2: ")) << described.view().size();
  // The prefix "CreateFile(): Windows error 2: " is 31 characters long. The rest is compared with
  // DescribeError and not with a literal, because its wording can come from the system.
  EXPECT_EQ(described.view().substr(31), DescribeError(2, 2).view());
  EXPECT_TRUE(DescribeErrorWithCode(16, 0x80070005, u"").starts_with(u"COM error 0x80070005: "));
}

struct CleanCase {
  std::u16string_view raw;
  std::u16string_view clean;
};

class CleanSystemText : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanSystemText, MakesOneLine) { EXPECT_EQ(CleanSystemMessageText(GetParam().raw), GetParam().clean); }

// Each carriage return or line feed becomes a space of its own, so "\r\n" between two lines leaves
// two spaces. White space at both ends is removed, and a text of nothing else becomes empty.
INSTANTIATE_TEST_SUITE_P(Table, CleanSystemText,
                         ::testing::ValuesIn(std::vector<CleanCase>{
                             {u"Access is denied.\r\n", u"Access is denied."},
                             {u" \t\r\nFirst line.\r\nSecond line.\n", u"First line.  Second line."},
                             {u"a\rb\nc", u"a b c"},
                             {u"\r\n \t", u""},
                             {u"", u""},
                         }));

TEST(SystemError, DescriptionWithCallAndExtendedInfo) {
  const WinApiError plain(123456, u"CreateFile()");
  // The code has no message, so the description ends with the generic text, and extended
  // information follows its period.
  EXPECT_EQ(plain.Description(), u"CreateFile(): Windows error 0x0001E240.");
  const WinApiError extended(123456, u"CreateFile()", u"C:\\x");
  EXPECT_EQ(extended.Description(), u"CreateFile(): Windows error 0x0001E240. Extended info: C:\\x");
  const NtStatusError status(0xE0001234, u"NtOpenFile()");
  EXPECT_EQ(status.Kind(), 15u);
  // Without a call name the text starts with the kind, with no stray colon in front.
  EXPECT_STREQ(ComError(0xA0001234).what(), "COM error 0xA0001234.");
}

}  // namespace
}  // namespace kesto
