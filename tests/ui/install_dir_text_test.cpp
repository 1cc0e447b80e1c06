#include "ui/install_dir_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kesto {
namespace {

struct DirTextCase {
  std::u16string typed;
  std::u16string corrected;
  std::size_t replaced;
};

class InstallDirText : public ::testing::TestWithParam<DirTextCase> {};

TEST_P(InstallDirText, ReplacesWhatNoPathMayHold) {
  ncstring directory(GetParam().typed);
  const std::size_t replaced = ReplaceInvalidDirChars(directory, HasAbsoluteRoot(directory));
  EXPECT_EQ(directory.view(), GetParam().corrected);
  EXPECT_EQ(replaced, GetParam().replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallDirText,
    ::testing::ValuesIn(std::vector<DirTextCase>{
        {u"C:\\Program Files\\Halvern Kesto-9.67", u"C:\\Program Files\\Halvern Kesto-9.67", 0},
        {u"C:\\Program Files\\Kesto?", u"C:\\Program Files\\Kesto_", 1},
        // The drive colon of a rooted directory stays; any other colon goes.
        {u"C:Kesto", u"C_Kesto", 1},
        {u"C:\\a:b", u"C:\\a_b", 1},
        {u"C:", u"C_", 1},
        {u"C:/Kesto", u"C__Kesto", 2},
        {u"1:\\Kesto", u"1_\\Kesto", 1},
        {u"\\\\server\\share\\a:b", u"\\\\server\\share\\a_b", 1},
        {u"\\\\server\\share\\Kesto", u"\\\\server\\share\\Kesto", 0},
        {u"relative:dir", u"relative_dir", 1},
        // Every reserved character and the control characters.
        {u"D:\\a<b>|\"*c", u"D:\\a_b____c", 5},
        {std::u16string(u"D:\\a\x01\x1F\tb", 8), u"D:\\a___b", 3},
        {std::u16string(u"D:\\a\0b", 6), std::u16string(u"D:\\a_b"), 1},
        // Characters beyond ASCII are valid.
        {u"D:\\Kest\u00F6 \u4E2D", u"D:\\Kest\u00F6 \u4E2D", 0},
        {u"", u"", 0},
    }));

// What the dialog accepts after the characters were replaced: only a drive or a share; a relative
// folder would be read against the elevated installer's current folder.
TEST(InstallDirText, OnlyADriveOrAShareIsAbsolute) {
  const std::pair<std::u16string, bool> cases[] = {
      {u"C:\\Program Files\\Kesto", true},
      {u"z:\\", true},
      {u"\\\\server\\share", true},
      {u"\\\\server\\share\\Kesto", true},
      {u"Kesto", false},
      {u"Apps\\Kesto", false},
      {u"\\Kesto", false},              // the current drive's root
      {u"C_Kesto", false},                // "C:Kesto" after its colon went
      {u"1_\\Kesto", false},
      {u"\\\\server", false},           // no share
      {u"\\\\server\\", false},
      {u"\\\\_\\C_\\Kesto", true},     // "\\?\C:\Kesto" after the replacement: a share named C_ on "_"
      {u"\\\\.\\pipe\\x", false},
      {u"", false},
  };
  for (const auto& [directory, absolute] : cases) {
    EXPECT_EQ(IsAbsoluteInstallDir(directory), absolute) << std::string(directory.begin(), directory.end());
  }
}

}  // namespace
}  // namespace kesto
