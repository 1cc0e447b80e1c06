/*
 * Runs the case-insensitive UTF-16 comparison over a table of text pairs, each in both argument
 * orders, then checks the equality helper on one equal and one unequal pair.
 */
#include "support/ordinal_compare.h"

#include <gtest/gtest.h>

#include "common/text_printers.h"

namespace kesto {
namespace {

struct CompareCase {
  std::u16string_view a;
  std::u16string_view b;
  int expected;
};

const CompareCase kCases[] = {
    {u"acceptEULA", u"ACCEPTEULA", 0},
    {u"", u"", 0},
    {u"a", u"", 1},
    {u"", u"a", -1},
    {u"abc", u"abd", -1},
    {u"ABD", u"abc", 1},
    {u"help", u"help-codes", -1},
    {u"a", u"_", -1},  // compared in upper case: 'A' (0x41) before '_' (0x5F)
    {u"Z", u"_", -1},
    {u"caf\u00e9", u"CAF\u00c9", 0},
    {u"x\u00e9", u"x\u00f7", -1},
};

TEST(CompareOrdinalIgnoreCase, Table) {
  for (const CompareCase& c : kCases) {
    EXPECT_EQ(CompareOrdinalIgnoreCase(c.a, c.b), c.expected) << ToUtf8ForTest(c.a) << " / " << ToUtf8ForTest(c.b);
    // Swapping the arguments must flip the sign, so the table needs no mirrored rows, and a row
    // expecting 0 must give 0 both ways.
    EXPECT_EQ(CompareOrdinalIgnoreCase(c.b, c.a), -c.expected);
  }
  EXPECT_TRUE(EqualsOrdinalIgnoreCase(u"Default", u"DEFAULT"));
  EXPECT_FALSE(EqualsOrdinalIgnoreCase(u"default", u"defaults"));
}

}  // namespace
}  // namespace kesto
