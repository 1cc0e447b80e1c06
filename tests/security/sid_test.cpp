/*
 * Checks the Sid class without calling the system: its text form, its ordering, the limits on the
 * number of sub-authorities, copying and moving, and the trimming of account names. RawSid lays
 * out SIDs byte by byte, so that malformed ones can be handed to the functions that take a plain
 * pointer. The limits differ by the way in: Set takes one to eight sub-authorities, while a SID
 * copied from bytes may have fifteen.
 */
#include "security/sid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/text_printers.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

// Lays out a SID as it is in memory: revision, count, six authority bytes, then the
// sub-authorities. Nothing is checked, so a wrong revision or too many sub-authorities can be made
// on purpose.
std::vector<std::uint8_t> RawSid(std::uint8_t revision, SidAuthority authority, std::vector<std::uint32_t> subs) {
  std::vector<std::uint8_t> bytes;
  bytes.push_back(revision);
  bytes.push_back(static_cast<std::uint8_t>(subs.size()));
  for (std::uint8_t b : authority) bytes.push_back(b);
  for (std::uint32_t s : subs) {
    // Sub-authorities are stored low byte first: 544 (0x220) becomes 20 02 00 00 in hex. The
    // authority above keeps its order, high byte first.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(s >> (8 * i)));
  }
  return bytes;
}

TEST(Sid, TextForms) {
  struct Case {
    Sid sid;
    std::u16string_view text;
  };
  // The authority is decimal while its first two bytes are zero; otherwise all six bytes are
  // written as twelve hex digits, leading zeros included. {0, 0, 1, 0, 0, 0} is 1 shifted left by
  // 24 bits, hence 16777216.
  const Case cases[] = {
      {AdministratorsSid(), u"S-1-5-32-544"},
      {EveryoneSid(), u"S-1-1-0"},
      {CreatorOwnerSid(), u"S-1-3-0"},
      {CreatorGroupSid(), u"S-1-3-1"},
      {CreatorOwnerServerSid(), u"S-1-3-2"},
      {CreatorGroupServerSid(), u"S-1-3-3"},
      {OwnerRightsSid(), u"S-1-3-4"},
      {AuthenticatedUsersSid(), u"S-1-5-11"},
      {LocalSystemSid(), u"S-1-5-18"},
      {TrustedInstallerSid(), u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
      {Sid(SidAuthority{0, 0, 0, 0, 0, 5}, {21, 0xFFFFFFFF}), u"S-1-5-21-4294967295"},
      {Sid(SidAuthority{1, 2, 3, 4, 5, 6}, {7}), u"S-1-0x010203040506-7"},
      {Sid(SidAuthority{0, 0xAB, 0, 0, 0, 0}, {1}), u"S-1-0x00ab00000000-1"},
      // Bytes 2 to 5 form one big-endian number.
      {Sid(SidAuthority{0, 0, 1, 0, 0, 0}, {1}), u"S-1-16777216-1"},
      {Sid(SidAuthority{0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {1}), u"S-1-4294967295-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.sid.Text(), c.text);

  // Text() does not throw for an empty SID or one of a wrong revision but gives a placeholder, so
  // it can be used in messages.
  EXPECT_EQ(Sid().Text(), u"<invalid>");
  const std::vector<std::uint8_t> badRevision = RawSid(2, {0, 0, 0, 0, 0, 5}, {18});
  EXPECT_EQ(Sid::Text(badRevision.data()), u"<invalid>");
  // No sub-authorities is a valid form for Text(), though Set() refuses a count of zero.
  const std::vector<std::uint8_t> noSubAuthorities = RawSid(1, {0, 0, 0, 0, 0, 5}, {});
  EXPECT_EQ(Sid::Text(noSubAuthorities.data()), u"S-1-5");
}

TEST(Sid, Ordering) {
  // Invalid in two ways: a revision other than 1, and 16 sub-authorities where 15 is the most.
  const std::vector<std::uint8_t> invalid = RawSid(9, {0, 0, 0, 0, 0, 5}, {1});
  const std::vector<std::uint8_t> invalid2 = RawSid(1, {0, 0, 0, 0, 0, 5}, std::vector<std::uint32_t>(16, 1));
  const Sid s11 = AuthenticatedUsersSid();
  const Sid s18 = LocalSystemSid();
  const Sid s32 = Sid(SidAuthority{0, 0, 0, 0, 0, 5}, {32});
  const Sid s544 = AdministratorsSid();
  const Sid everyone = EveryoneSid();
  const Sid big = Sid(SidAuthority{0, 0, 0, 0, 0, 5}, {0x80000000u});

  // The order is null, then invalid, then valid. Invalid SIDs are equal to each other whatever
  // their bytes, so sorting does not read sub-authorities that cannot be relied on.
  EXPECT_EQ(Sid::Compare(nullptr, nullptr), 0);
  EXPECT_LT(Sid::Compare(nullptr, invalid.data()), 0);
  EXPECT_GT(Sid::Compare(invalid.data(), nullptr), 0);
  EXPECT_LT(Sid::Compare(invalid.data(), everyone.Ptr()), 0);
  EXPECT_EQ(Sid::Compare(invalid.data(), invalid2.data()), 0);
  EXPECT_LT(Sid::Compare(everyone.Ptr(), s11.Ptr()), 0);  // authority 1 before 5
  EXPECT_LT(Sid::Compare(s11.Ptr(), s18.Ptr()), 0);
  EXPECT_LT(Sid::Compare(s18.Ptr(), s544.Ptr()), 0);
  EXPECT_LT(Sid::Compare(s32.Ptr(), s544.Ptr()), 0);  // fewer sub-authorities, common ones equal
  EXPECT_GT(Sid::Compare(s544.Ptr(), s32.Ptr()), 0);
  // This also shows that values count before length: S-1-5-32-544 has two sub-authorities and the
  // other has one, yet 32 against 0x80000000 decides. Compared as signed numbers, the second would
  // be negative and come first.
  EXPECT_LT(Sid::Compare(s544.Ptr(), big.Ptr()), 0);  // sub-authorities compare unsigned
  EXPECT_EQ(Sid::Compare(s544.Ptr(), AdministratorsSid().Ptr()), 0);

  EXPECT_TRUE(Sid() < s11);
  EXPECT_TRUE(s18 == LocalSystemSid());
  // LocalSystem goes in twice, as two objects with equal content, and the set keeps one: five in,
  // four out.
  const std::set<Sid> set{s544, s18, s11, LocalSystemSid(), everyone};
  std::vector<std::u16string> order;
  for (const Sid& sid : set) order.push_back(std::u16string(sid.Text().view()));
  EXPECT_EQ(order, (std::vector<std::u16string>{u"S-1-1-0", u"S-1-5-11", u"S-1-5-18", u"S-1-5-32-544"}));
}

TEST(Sid, SetChecksTheCount) {
  const std::uint32_t subs[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The counts just outside 1 to 8. The array has nine elements, so even a count of 9 stays within
  // it.
  for (unsigned count : {0u, 9u}) {
    Sid sid;
    try {
      sid.Set(SidAuthority{0, 0, 0, 0, 0, 5}, count, subs);
      FAIL() << count;
    } catch (const WStrException& e) {
      EXPECT_EQ(e.Description(), u"Sid::Set() - invalid subauthority count (" +
                                     ncstring(count == 0 ? u"0" : u"9") + u")");
    }
  }
  Sid eight;
  eight.Set(SidAuthority{0, 0, 0, 0, 0, 5}, 8, subs);
  EXPECT_EQ(eight.Text(), u"S-1-5-1-2-3-4-5-6-7-8");
  // Eight bytes for revision, count and authority, then four for each sub-authority: 40.
  EXPECT_EQ(eight.Length(), 8u + 4 * 8);
}

TEST(Sid, CopiesFromBytes) {
  const std::vector<std::uint8_t> raw = RawSid(1, {0, 0, 0, 0, 0, 5}, {32, 544});
  const Sid sid(raw.data());
  // The Sid owns a copy, so the source bytes may go away.
  EXPECT_NE(sid.Ptr(), static_cast<const void*>(raw.data()));
  EXPECT_EQ(sid, AdministratorsSid());
  EXPECT_EQ(sid.Length(), raw.size());

  // A null pointer gives an empty Sid, whereas invalid bytes, as below, throw.
  EXPECT_TRUE(Sid(nullptr).Empty());
  EXPECT_EQ(Sid(nullptr).Ptr(), nullptr);

  // One sub-authority above the limit of 15. The exception here is a WLitException, not the
  // WStrException that Set throws for a bad count.
  const std::vector<std::uint8_t> bad = RawSid(1, {0, 0, 0, 0, 0, 5}, std::vector<std::uint32_t>(16, 0));
  try {
    Sid invalid(bad.data());
    FAIL();
  } catch (const WLitException& e) {
    EXPECT_EQ(e.Description(), u"Sid::Set() - invalid Sid");
  }

  // Copies are independent; a move leaves the source empty.
  Sid copy = sid;
  EXPECT_NE(copy.Ptr(), sid.Ptr());
  EXPECT_EQ(copy, sid);
  Sid moved = std::move(copy);
  EXPECT_TRUE(copy.Empty());  // NOLINT(bugprone-use-after-move): a moved-from Sid is empty
  EXPECT_EQ(moved, sid);
}

TEST(Sid, AppendingASubAuthority) {
  const Sid domain(SidAuthority{0, 0, 0, 0, 0, 5}, {21, 1, 2, 3});
  // Returns a new Sid and leaves the domain's as it was.
  const Sid administrator = domain.WithSubAuthority(500);
  EXPECT_EQ(administrator.Text(), u"S-1-5-21-1-2-3-500");
  EXPECT_EQ(domain.Text(), u"S-1-5-21-1-2-3");
  EXPECT_TRUE(Sid().WithSubAuthority(500).Empty());
  // Fifteen are already the most, so there is no room for 500. The result is an empty Sid and no
  // exception; callers have to check for it.
  const std::vector<std::uint8_t> full = RawSid(1, {0, 0, 0, 0, 0, 5}, std::vector<std::uint32_t>(15, 7));
  EXPECT_TRUE(Sid(full.data()).WithSubAuthority(500).Empty());
}

TEST(Sid, DomainSentinelIsDropped) {
  Sid domain(SidAuthority{0, 0, 0, 0, 0, 5}, {21, 10, 20, 30, 0xFFFFFFFF});
  Sid user = domain;
  // Only a domain's SID is shortened: for a user the last number is part of the account and stays,
  // even when it is 0xFFFFFFFF.
  AdjustLookedUpDomainSid(user, kSidTypeUser);
  EXPECT_EQ(user.Text(), u"S-1-5-21-10-20-30-4294967295");
  AdjustLookedUpDomainSid(domain, kSidTypeDomain);
  EXPECT_EQ(domain.Text(), u"S-1-5-21-10-20-30");
  AdjustLookedUpDomainSid(domain, kSidTypeDomain);  // only a trailing 0xFFFFFFFF
  EXPECT_EQ(domain.Text(), u"S-1-5-21-10-20-30");
}

TEST(AccountNames, TrimmedOfWideBlanks) {
  EXPECT_EQ(TrimAccountName(u" \t\r\nAdministrators\u00a0\u2000\u200a\u202f\u205f\u3000"), u"Administrators");
  EXPECT_EQ(TrimAccountName(u"\u3000 \u2001"), u"");
  // Blanks inside a name are kept, as account names may contain them.
  EXPECT_EQ(TrimAccountName(u"Domain Users"), u"Domain Users");
  // Other characters are kept, the zero-width space included.
  EXPECT_EQ(TrimAccountName(u"\u200bx\u200b"), u"\u200bx\u200b");
  // A null is not a blank: trimming stops at it and keeps it, so four characters become two.
  EXPECT_EQ(TrimAccountName(std::u16string_view(u" a\0 ", 4)), std::u16string_view(u"a\0", 2));
}

}  // namespace
}  // namespace kesto
