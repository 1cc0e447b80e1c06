/*
 * Checks when a text counts as rich text if the caller leaves that open, and what rich text looks
 * like once it is made ready to stream into the control.
 */
#include "ui/rich_text.h"

#include <gtest/gtest.h>

#include "common/text_printers.h"

namespace kesto {
namespace {

TEST(RichEditFormat, DecidedFromTheText) {
  struct {
    std::u16string_view text;
    RichEditFormat format;
  } cases[] = {
      {u"", RichEditFormat::kPlain},
      {u"{\\r", RichEditFormat::kPlain},
      {u"{\\r ", RichEditFormat::kRich},  // the short introducer alone
      {u"{\\r \\b bold\\b0}", RichEditFormat::kRich},
      {u"{\\rt", RichEditFormat::kPlain},
      {u"{\\rtf", RichEditFormat::kRich},
      {u"{\\rtf1\\ansi x}", RichEditFormat::kRich},
      {u"{\\rx y}", RichEditFormat::kPlain},
      {u" {\\rtf1}", RichEditFormat::kPlain},
      {u"Error registering event source.", RichEditFormat::kPlain},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecideRichEditFormat(c.text, RichEditFormat::kDecide), c.format) << ToUtf8ForTest(c.text);
  }
  // A format the caller names wins over the text, even where the opening says otherwise.
  EXPECT_EQ(DecideRichEditFormat(u"{\\rtf1 x}", RichEditFormat::kPlain), RichEditFormat::kPlain);
  EXPECT_EQ(DecideRichEditFormat(u"plain", RichEditFormat::kRich), RichEditFormat::kRich);
}

TEST(RichEditFormat, StreamedFormOfRichText) {
  EXPECT_EQ(RichTextForStreamIn(u"{\\r \\b Kesto\\b0}").view(), "{\\rtf \\b Kesto\\b0}");
  EXPECT_EQ(RichTextForStreamIn(u"{\\rtf1 caf\u00e9 \u20ac\ufffd}").view(), "{\\rtf1 caf\\u233? \\u8364?\\u-3?}");
  // 0xD83D is 55357 and 0xDE00 is 56832; less 65536 they give -10179 and -8704.
  EXPECT_EQ(RichTextForStreamIn(u"{\\r \U0001F600}").view(), "{\\rtf \\u-10179?\\u-8704?}");  // a surrogate pair
}

}  // namespace
}  // namespace kesto
