/*
 * Checks the pure name functions: numbered directory names, candidate names for moving a file
 * aside, and names without their extension.
 */
#include "support/file_names.h"

#include <gtest/gtest.h>

#include "common/text_printers.h"

namespace kesto {
namespace {

TEST(FileNames, TempDirNameHasAtLeastFourDigits) {
  // 161 is A1 in hexadecimal and is padded to four digits; larger numbers keep all their digits.
  EXPECT_EQ(TempDirName(u"Halvern-", 161), u"Halvern-00A1");
  EXPECT_EQ(TempDirName(u"Halvern-", 0), u"Halvern-0000");
  EXPECT_EQ(TempDirName(u"Halvern-", 0xFFFF), u"Halvern-FFFF");
  EXPECT_EQ(TempDirName(u"Halvern-", 0x10000), u"Halvern-10000");
  EXPECT_EQ(TempDirName(u"", 0xDEADBEEF), u"DEADBEEF");
}

TEST(FileNames, MoveCandidates) {
  // Attempt 0 ignores the number. Later attempts insert it in hexadecimal without padding, so 0xA
  // gives "A".
  EXPECT_EQ(MoveCandidateName(u"D:\\S\\x.exe", 0, 0x3A0F91C2, u".bak"), u"D:\\S\\x.exe.bak");
  EXPECT_EQ(MoveCandidateName(u"D:\\S\\x.exe", 1, 0x3A0F91C2, u".bak"), u"D:\\S\\x.exe.3A0F91C2.bak");
  EXPECT_EQ(MoveCandidateName(u"D:\\S\\x.exe", 2, 0xA, u".bak"), u"D:\\S\\x.exe.A.bak");
  EXPECT_EQ(MoveCandidateName(u"x", 3, 0, u""), u"x.0");
}

TEST(FileNames, Stems) {
  EXPECT_EQ(NameStem(u"a.b.lock"), u"a.b");
  EXPECT_EQ(NameStem(u"HalvernInstaller.lock"), u"HalvernInstaller");
  // A dot at the very start does not begin an extension, since the stem would be empty.
  EXPECT_EQ(NameStem(u".lock"), u".lock");
  EXPECT_EQ(NameStem(u"lock"), u"lock");
  EXPECT_EQ(NameStem(u"lock."), u"lock");
  EXPECT_EQ(NameStem(u""), u"");
}

}  // namespace
}  // namespace kesto
