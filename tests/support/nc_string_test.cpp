/*
 * Checks the project's own string, byte vector and owning object vector. The tests concentrate on
 * the places where such containers break: input that lies in the container's own buffer, the
 * terminating null of empty and moved-from strings, bounds checks that throw, and the order of
 * destruction.
 */
#include "support/nc_string.h"

#include <gtest/gtest.h>

#include "common/text_printers.h"
#include "support/datavect.h"
#include "support/exceptions.h"
#include "support/ncvector.h"

namespace kesto {
namespace {

TEST(NcString, BuildsAndEditsText) {
  ncstring s(u"Halvern");
  s += u' ';
  s += ncstring(u"Kesto");
  s.append(3, u'!');
  EXPECT_EQ(s, u"Halvern Kesto!!!");
  EXPECT_EQ(s.size(), 16u);
  EXPECT_EQ(s.c_str()[s.size()], u'\0');

  // Removes the six characters " Kesto", starting at the space at index 7.
  s.erase(7, 6);
  EXPECT_EQ(s, u"Halvern!!!");
  s.insert(7, u"-9.67");
  EXPECT_EQ(s, u"Halvern-9.67!!!");
  s.resize(7);
  EXPECT_EQ(s, u"Halvern");
  EXPECT_EQ(s.substr(3), u"vern");
  EXPECT_EQ(s.find(u"ver"), 3u);
  EXPECT_TRUE(s.starts_with(u"Hal"));
  EXPECT_TRUE(s.ends_with(u'n'));
}

TEST(NcString, AppendingItselfKeepsTheText) {
  ncstring s(u"abc");
  // The source lies in the buffer being grown, so it must stay readable through a reallocation.
  // "abc" doubles to "abcabc", and the next line adds "bcabc".
  s.append(s.view());
  s += s.view().substr(1);
  EXPECT_EQ(s, u"abcabcbcabc");
  // Source and target overlap: the three characters from index 2, "cab", move to the front.
  s.assign(s.view().substr(2, 3));
  EXPECT_EQ(s, u"cab");
}

TEST(NcString, EmptyStringIsTerminated) {
  const ncstring s;
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.c_str()[0], u'\0');
  ncstring moved(u"x");
  ncstring target(std::move(moved));
  EXPECT_EQ(moved.c_str()[0], u'\0');
  EXPECT_EQ(target, u"x");
}

TEST(NcString, OutOfRangeUseIsAnEnsureFailure) {
  ncstring s(u"ab");
  // Index 2 equals the size. It is refused although c_str() has its terminating null there.
  EXPECT_THROW(s[2], StrEnsureFailed);
  EXPECT_THROW(s.substr(3), StrEnsureFailed);
  EXPECT_THROW(s.erase(5), StrEnsureFailed);
  ncstring empty;
  EXPECT_THROW(empty.back(), StrEnsureFailed);
  EXPECT_THROW(empty.pop_back(), StrEnsureFailed);
  try {
    (void)s[7];
    FAIL() << "no exception";
  } catch (const WStrException& e) {
    // Reported like any other failure that carries a text: the check and where it failed.
    const std::u16string_view text = e.Description();
    EXPECT_NE(text.find(u"Ensure check failed in module '"), std::u16string_view::npos);
    EXPECT_NE(text.find(u"version 9.69"), std::u16string_view::npos);
    EXPECT_NE(text.find(u"i < m_size"), std::u16string_view::npos);
  }
}

TEST(DataVect, GrowsZeroFilledAndChecksIndexes) {
  datavect<unsigned char> bytes(4);
  EXPECT_EQ(bytes[3], 0);
  const unsigned char more[] = {1, 2, 3};
  bytes.append(more, 3);
  // 4 + 3 = 7 bytes are doubled to 14, so the 3 at index 6 appears again at index 13.
  bytes.append(bytes.data(), bytes.size());  // from itself
  ASSERT_EQ(bytes.size(), 14u);
  EXPECT_EQ(bytes[6], 3);
  EXPECT_EQ(bytes[13], 3);
  EXPECT_THROW(bytes[14], StrEnsureFailed);
  bytes.resize(2);
  EXPECT_EQ(bytes.size(), 2u);
}

TEST(NcVector, OwnsItsObjectsAndDestroysNewestFirst) {
  // Declared outside the block because the destructors of the elements still write to it when v
  // goes.
  std::vector<int> destroyed;
  struct Probe {
    std::vector<int>* log;
    int id;
    ~Probe() { log->push_back(id); }
  };
  {
    ncvector<Probe> v;
    v.emplace_back(&destroyed, 1);
    v.emplace_back(&destroyed, 2);
    v.push_back(std::make_unique<Probe>(Probe{&destroyed, 3}));
    destroyed.clear();  // the temporary above
    EXPECT_EQ(v[1].id, 2);
    EXPECT_THROW(v[3], StrEnsureFailed);
  }
  EXPECT_EQ(destroyed, (std::vector<int>{3, 2, 1}));
}

}  // namespace
}  // namespace kesto
