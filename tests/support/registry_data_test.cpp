/*
 * Checks the helpers that interpret registry text and data in memory: names and paths become a
 * root and a subkey, view numbers become access bits, and raw bytes are decoded to strings or
 * lists and encoded back. The decoders run from tables whose rows give UTF-16 units, an expected
 * error and an expected result, and Bytes turns the units into the bytes a registry would hold.
 * Each table test fills its output beforehand, so an error row also shows that a failed decode
 * leaves the caller's object alone.
 */
#include "support/registry_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_printers.h"

namespace ZARoz {
namespace {

TEST(RegistryKeyPath, RootNames) {
  struct Case {
    std::u16string_view name;
    RegRoot root;
  };
  for (const Case& c : {
           Case{u"HKEY_CLASSES_ROOT", RegRoot::kClassesRoot},
           Case{u"HKEY_CURRENT_CONFIG", RegRoot::kCurrentConfig},
           Case{u"HKEY_CURRENT_USER", RegRoot::kCurrentUser},
           Case{u"hkcu", RegRoot::kCurrentUser},
           Case{u"HKEY_LOCAL_MACHINE", RegRoot::kLocalMachine},
           Case{u"HkLm", RegRoot::kLocalMachine},
           Case{u"HKEY_USERS", RegRoot::kUsers},
           Case{u"HKEY_PERFORMANCE_DATA", RegRoot::kPerformanceData},
           Case{u"hkey_dyn_data", RegRoot::kDynData},
           // The whole name must match.
           Case{u"HKLMX", RegRoot::kNone},
           Case{u"HKL", RegRoot::kNone},
           Case{u"HKCR", RegRoot::kNone},
           Case{u"", RegRoot::kNone},
           Case{u" HKLM", RegRoot::kNone},
           // Only ASCII letters fold: a Kelvin sign is not a K.
           Case{u"\u212AKLM", RegRoot::kNone},
       }) {
    EXPECT_EQ(RegRootFromName(c.name), c.root) << kesto::ToUtf8ForTest(c.name);
  }
}

TEST(RegistryKeyPath, SplitsAtTheFirstBackslash) {
  // The root matches in any case while the subkey keeps its own. The second backslash stays in the
  // subkey.
  KeyPath p = ParseKeyPath(u"hklm\\Software\\X");
  EXPECT_EQ(p.root, RegRoot::kLocalMachine);
  EXPECT_EQ(p.subkey, u"Software\\X");

  p = ParseKeyPath(u"HKLM");
  EXPECT_EQ(p.root, RegRoot::kLocalMachine);
  EXPECT_TRUE(p.subkey.empty());

  // A trailing backslash gives the same result as none.
  p = ParseKeyPath(u"HKLM\\");
  EXPECT_EQ(p.root, RegRoot::kLocalMachine);
  EXPECT_TRUE(p.subkey.empty());

  // An unknown root does not discard the rest: the text after the backslash is still returned.
  p = ParseKeyPath(u"HKLMX\\A");
  EXPECT_EQ(p.root, RegRoot::kNone);
  EXPECT_EQ(p.subkey, u"A");
}

TEST(RegistryView, BitsOnlyUnderWow64) {
  // These are the Windows flags KEY_WOW64_64KEY (0x100) and KEY_WOW64_32KEY (0x200).
  EXPECT_EQ(RegViewAccessBits(kRegView64, true), 0x100u);
  EXPECT_EQ(RegViewAccessBits(kRegView32, true), 0x200u);
  EXPECT_EQ(RegViewAccessBits(kRegViewDefault, true), 0u);
  // A number that is neither view adds no bits.
  EXPECT_EQ(RegViewAccessBits(3, true), 0u);
  EXPECT_EQ(RegViewAccessBits(kRegView64, false), 0u);
  EXPECT_EQ(RegViewAccessBits(kRegView32, false), 0u);
}

// Puts the low byte first, so u"ab" becomes 61 00 62 00. The extra byte makes the length odd,
// which leaves half a unit at the end.
std::vector<std::uint8_t> Bytes(std::u16string_view units, bool extraOddByte = false) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : units) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (extraOddByte) bytes.push_back(0x41);
  return bytes;
}

// Rows with nulls need an explicit length, because a view built from a plain literal stops at the
// first null.
struct StringCase {
  const char* name;
  std::u16string_view data;
  bool oddByte;
  std::uint32_t error;
  std::u16string_view text;
};

class RegStringData : public ::testing::TestWithParam<StringCase> {};

TEST_P(RegStringData, Decodes) {
  const StringCase& c = GetParam();
  const std::vector<std::uint8_t> data = Bytes(c.data, c.oddByte);
  ncstring text(u"unchanged");
  EXPECT_EQ(DecodeRegString(data.data(), data.size(), text), c.error);
  EXPECT_EQ(text, c.error == 0 ? c.text : std::u16string_view(u"unchanged"));
}

// Four bytes of "ab" give 13 (ERROR_INVALID_DATA), six bytes of "ab\0" give 0. A lone odd byte
// holds no whole unit and so reads as empty. Row names become test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, RegStringData,
    ::testing::ValuesIn(std::vector<StringCase>{
        {"Empty", u"", false, 0, u""},
        {"OneOddByte", u"", true, 0, u""},
        {"Terminated", std::u16string_view(u"ab\0", 3), false, 0, u"ab"},
        {"Unterminated", u"ab", false, 13, u""},
        {"UnterminatedOddByteIgnored", u"ab", true, 13, u""},
        {"TerminatedOddByteIgnored", std::u16string_view(u"ab\0", 3), true, 0, u"ab"},
        {"EmbeddedNullDropsTheRest", std::u16string_view(u"ab\0cd\0", 6), false, 0, u"ab"},
        {"OnlyNull", std::u16string_view(u"\0", 1), false, 0, u""},
        {"NonAscii", std::u16string_view(u"\u00e9\u4e2d\0", 3), false, 0, u"\u00e9\u4e2d"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

struct MultiCase {
  const char* name;
  std::u16string_view data;
  std::uint32_t error;
  std::vector<std::u16string_view> entries;
};

class RegMultiStringData : public ::testing::TestWithParam<MultiCase> {};

TEST_P(RegMultiStringData, Decodes) {
  const MultiCase& c = GetParam();
  const std::vector<std::uint8_t> data = Bytes(c.data);
  ncvector<ncstring> list;
  list.emplace_back(u"unchanged");
  EXPECT_EQ(DecodeMultiString(data.data(), data.size(), list), c.error);
  // The size is asserted first because list[0] needs an entry to exist.
  if (c.error != 0) {
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], u"unchanged");
    return;
  }
  ASSERT_EQ(list.size(), c.entries.size());
  for (std::size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ(list[i], c.entries[i]) << i;
}

// Each null closes an entry, and one final empty entry is taken as the end of the list. So
// a\0\0b\0\0 keeps its middle empty entry and drops only the last. A complete entry does not
// rescue an unterminated one after it: a\0b is refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Table, RegMultiStringData,
    ::testing::ValuesIn(std::vector<MultiCase>{
        {"ZeroBytes", u"", 0, {}},
        {"OneNull", std::u16string_view(u"\0", 1), 0, {}},
        {"TwoNulls", std::u16string_view(u"\0\0", 2), 0, {}},
        {"EmptyEntryInTheMiddle", std::u16string_view(u"a\0\0b\0\0", 6), 0, {u"a", u"", u"b"}},
        {"SingleTerminator", std::u16string_view(u"a\0", 2), 0, {u"a"}},
        {"DoubleTerminator", std::u16string_view(u"x\0yz\0\0", 6), 0, {u"x", u"yz"}},
        {"SingleTerminatorAfterTwo", std::u16string_view(u"x\0yz\0", 5), 0, {u"x", u"yz"}},
        {"Unterminated", u"ab", 13, {}},
        {"UnterminatedAfterEntry", std::u16string_view(u"a\0b", 3), 13, {}},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegMultiStringData, EncodesTheLayout) {
  ncvector<ncstring> list;
  // An empty list is written as two null units, four bytes, although the decoder also takes
  // shorter forms.
  datavect<std::uint8_t> data = EncodeMultiString(list);
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), std::vector<std::uint8_t>(4, 0));

  list.emplace_back(u"x");
  list.emplace_back(u"yz");
  data = EncodeMultiString(list);
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), Bytes(std::u16string_view(u"x\0yz\0\0", 6)));
  // Six units: x, null, y, z, null, null.
  EXPECT_EQ(data.size(), 12u);

  ncvector<ncstring> withEmpty;
  withEmpty.emplace_back(u"a");
  withEmpty.emplace_back(u"");
  withEmpty.emplace_back(u"b");
  data = EncodeMultiString(withEmpty);
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), Bytes(std::u16string_view(u"a\0\0b\0\0", 6)));

  // What is written reads back the same.
  ncvector<ncstring> back;
  ASSERT_EQ(DecodeMultiString(data.data(), data.size(), back), 0u);
  // A decoder that stopped at the first double null would return one entry here.
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1], u"");
}

}  // namespace
}  // namespace ZARoz
