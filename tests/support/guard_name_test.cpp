/*
 * Checks the steps that turn a registry key path and a value name into the name of a guard mutex.
 * Both texts are brought to a canonical form, their UTF-16 bytes are laid end to end as digest
 * input, a digest is printed as hexadecimal behind a fixed prefix, and the root of the key picks
 * the mutex namespace. Every step is tested by itself with fixed input, so no SHA-1 is computed
 * here. Lower-casing is handed in as a function, which lets the tests pass one that leaves a
 * visible mark.
 */
#include "support/guard_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_printers.h"

namespace ZARoz {
namespace {

// Lower-cases ASCII letters only and marks that it ran, so that a test sees which texts were
// lowered by the system function and which were taken as they are.
ncstring MarkingLower(std::u16string_view text) {
  // The brackets are added round an empty text as well, which is why the empty path is expected as
  // "<>".
  ncstring lowered(u"<");
  // 'A' (65) plus 32 gives 'a' (97). The sum is an int, hence the cast back to char16_t.
  for (char16_t c : text) lowered += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  lowered += u">";
  return lowered;
}

// GoogleTest needs these names to be unique within a suite and made of letters, digits or
// underscores, so the name field of a new case must keep to that.
auto CaseName = [](const auto& info) { return std::string(info.param.name); };

struct CanonicalCase {
  const char* name;
  std::u16string_view input;
  std::u16string_view canonical;
};

class CanonicalKeyPath : public ::testing::TestWithParam<CanonicalCase> {};

// The comparison is case-sensitive, so the expected text shows the route taken: no brackets means
// a fixed spelling was returned, and a long root inside the brackets means it was spelled out
// before the lowering.
TEST_P(CanonicalKeyPath, IsHashedInItsCanonicalForm) {
  EXPECT_EQ(CanonicalGuardKeyPath(GetParam().input, MarkingLower), GetParam().canonical);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CanonicalKeyPath,
    ::testing::ValuesIn(std::vector<CanonicalCase>{
        // The two known keys keep their mixed-case short form under any spelling of the root.
        {"SessionManagerShort", u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager",
         u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager"},
        {"SessionManagerLong", u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager",
         u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager"},
        {"SessionManagerOtherCase", u"hkey_local_machine\\system\\currentcontrolset\\control\\SESSION MANAGER",
         u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager"},
        {"LsaShort", u"hklm\\system\\currentcontrolset\\control\\lsa",
         u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Lsa"},
        {"LsaLong", u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Lsa",
         u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Lsa"},
        // Any other path: a short root is spelled out, then everything is lowered.
        {"OtherMachineKey", u"HKLM\\Software\\X", u"<hkey_local_machine\\software\\x>"},
        {"OtherUserKey", u"hkcu\\Software\\X", u"<hkey_current_user\\software\\x>"},
        {"RootAlone", u"HKLM", u"<hkey_local_machine>"},
        {"LongRootKept", u"HKEY_LOCAL_MACHINE\\Software\\X", u"<hkey_local_machine\\software\\x>"},
        // The root must be followed by a backslash (or be the whole path) to be spelled out.
        {"RootPrefixOfLongerName", u"HKLMX\\A", u"<hklmx\\a>"},
        {"OtherRoot", u"HKCR\\A", u"<hkcr\\a>"},
        {"LsaSubkeyIsOther", u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Lsa\\Sub",
         u"<hkey_local_machine\\system\\currentcontrolset\\control\\lsa\\sub>"},
        {"Empty", u"", u"<>"},
    }),
    CaseName);

class CanonicalValueName : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalValueName, IsHashedInItsCanonicalForm) {
  EXPECT_EQ(CanonicalGuardValueName(GetParam().input, MarkingLower), GetParam().canonical);
}

// A known value name is matched whole and without regard to case. "PendingFileRenameOperations2"
// agrees in its first 27 characters and still counts as another name.
INSTANTIATE_TEST_SUITE_P(Table, CanonicalValueName,
                         ::testing::ValuesIn(std::vector<CanonicalCase>{
                             {"PendingRenames", u"PendingFileRenameOperations", u"PendingFileRenameOperations"},
                             {"PendingRenamesLower", u"pendingfilerenameoperations", u"PendingFileRenameOperations"},
                             {"AuthenticationPackages", u"AUTHENTICATION PACKAGES", u"Authentication Packages"},
                             {"Other", u"Notification Packages", u"<notification packages>"},
                             {"Longer", u"PendingFileRenameOperations2", u"<pendingfilerenameoperations2>"},
                         }),
                         CaseName);

TEST(GuardName, DigestInputIsBothTextsInLittleEndianWithoutSeparator) {
  const datavect<std::uint8_t> bytes = GuardDigestInput(u"K\u0101", u"v");
  // Three UTF-16 units give six bytes, low byte first. U+0101 has a non-zero high byte, so
  // dropping that byte would be noticed.
  const std::vector<std::uint8_t> expected{'K', 0, 0x01, 0x01, 'v', 0};
  // Must stop the test on a mismatch, because std::equal below reads as many bytes as expected
  // holds.
  ASSERT_EQ(bytes.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
}

TEST(GuardName, IsPrefixAndFortyUpperCaseDigitsHighNibbleFirst) {
  std::uint8_t digest[kSha1DigestSize];
  // Gives 0A, 1B, 2C and so on; at i = 15 the sum is 0x109 and the cast keeps 09. The two digits
  // of each byte differ, so swapped nibbles would change the name.
  for (std::size_t i = 0; i < kSha1DigestSize; ++i) digest[i] = static_cast<std::uint8_t>(i * 0x11 + 0x0A);
  const ncstring name = GuardNameFromDigest(digest);
  EXPECT_EQ(kGuardNamePrefix.size(), 35u);
  EXPECT_EQ(name.size(), kGuardNameLength);
  // 35 characters of prefix and 2 digits for each of the 20 bytes make 75.
  EXPECT_EQ(name, u"Halvern-ZARoz-CRegSafeModify-Guard-0A1B2C3D4E5F708192A3B4C5D6E7F8091A2B3C4D");
}

// Windows keeps "Local\" names per session and shares "Global\" names between sessions. Keys below
// the current user's root get the first, and whatever else is passed falls to the second.
TEST(GuardName, MutexNamespaceFollowsTheRoot) {
  struct Case {
    std::u16string_view keyPath;
    std::u16string_view prefix;
  };
  for (const Case& c : {
           Case{u"HKCU\\Software\\X", u"Local\\"},
           Case{u"hkey_current_user\\Software\\X", u"Local\\"},
           Case{u"HKLM\\Software\\X", u"Global\\"},
           Case{u"HKEY_LOCAL_MACHINE\\SYSTEM", u"Global\\"},
           // The root alone, without the backslash, is not the current user's key path form.
           Case{u"HKCU", u"Global\\"},
           Case{u"HKCUX\\A", u"Global\\"},
       }) {
    // The key path decides the prefix alone; the guard name is appended unchanged. The path is
    // printed on failure because these cases carry no name.
    EXPECT_EQ(GuardMutexName(c.keyPath, u"G"), ncstring(c.prefix) + u"G") << kesto::ToUtf8ForTest(c.keyPath);
  }
}

}  // namespace
}  // namespace ZARoz
