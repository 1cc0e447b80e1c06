/*
 * Requires the fallback comparison to return exactly what the main one returns, for each ordered
 * pair of a short text list and then for two texts of 40000 characters.
 */
#include <gtest/gtest.h>

#include "common/text_printers.h"
#include "support/ordinal_compare.h"
#include "support/ordinal_compare_win.h"

namespace kesto {
namespace {

// The fallback for systems without CompareStringOrdinal agrees with it.
TEST(CompareOrdinalIgnoreCaseRtl, AgreesWithCompareStringOrdinal) {
  const std::u16string_view texts[] = {u"",     u"a",         u"A",          u"_",           u"acceptEULA",
                                       u"ACCEPTEULA", u"help",  u"help-codes", u"caf\u00e9",   u"CAF\u00c9",
                                       u"\u0430\u0431", u"\u0410\u0411", u"z"};
  for (const auto a : texts) {
    for (const auto b : texts) {
      EXPECT_EQ(CompareOrdinalIgnoreCaseRtl(a, b), CompareOrdinalIgnoreCase(a, b))
          << ToUtf8ForTest(a) << " / " << ToUtf8ForTest(b);
    }
  }
  // Texts longer than one piece of the fallback (32767 characters).
  const ncstring longA(40000, u'a');
  ncstring longB(40000, u'A');
  EXPECT_EQ(CompareOrdinalIgnoreCaseRtl(longA, longB), 0);
  // The difference sits at the last index, beyond the first 32767 characters, so a comparison that
  // ended after one piece would still return 0.
  longB[39999] = u'b';
  EXPECT_EQ(CompareOrdinalIgnoreCaseRtl(longA, longB), -1);
  EXPECT_EQ(CompareOrdinalIgnoreCase(longA, longB), -1);
}

}  // namespace
}  // namespace kesto
