/*
 * Checks how ComputeFullPath and FullPath turn a path into a full one, without asking the real
 * system anything. A fake environment answers the two questions the computation may put, the
 * current directory and the system's own full path, and can be told to fail either. A table runs
 * many paths through one test under the same current directory. Separate tests cover unusual
 * current directories, failures, and rooted paths that need no question at all.
 */
#include "support/full_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_printers.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

// A current directory and per-drive current directories set by the test.
class FakeEnvironment : public FullPathEnvironment {
 public:
  explicit FakeEnvironment(std::u16string_view current) : m_current(current) {}

  ncstring CurrentDirectory() const override {
    ++currentCalls;
    if (failCurrent) throw WinApiError(5, u"GetCurrentDirectory()");
    return m_current;
  }
  ncstring SystemFullPath(std::u16string_view path) const override {
    if (failFullPath) throw WinApiError(3, u"GetFullPathName()");
    if (path == u"\\") return rootOfCurrent;
    if (path.size() == 2 && path[1] == u':') {
      // E: has a current directory of its own, so "E:x\y" must come out as "E:\work\x\y"; another
      // drive answers with its root.
      if (path[0] == u'E' || path[0] == u'e') return ncstring(u"E:\\work");
      return ncstring(path) + u"\\";
    }
    // No expected result contains this text, so a question the tests did not plan for shows up as
    // a mismatch.
    return ncstring(u"?unexpected?");
  }

  bool failCurrent = false;
  bool failFullPath = false;
  ncstring rootOfCurrent = u"Q:\\";
  // Raised before the failure check, so a call that throws is counted too; mutable because the
  // overridden method is const.
  mutable int currentCalls = 0;

 private:
  ncstring m_current;
};

struct Case {
  const char* name;
  std::u16string_view path;
  std::uint32_t options;
  std::u16string_view full;
};

class ComputeFullPathTable : public ::testing::TestWithParam<Case> {};

TEST_P(ComputeFullPathTable, Computes) {
  const FakeEnvironment environment(u"D:\\cur");
  const Case& c = GetParam();
  EXPECT_EQ(ComputeFullPath(c.path, c.options, environment), c.full);
}

// "D:\" and 250 letters make 253 characters. That is below MAX_PATH (260), yet the table expects
// the extended form for it. Case holds views, so these strings stay at namespace scope to outlive
// the cases that point into them.
const std::u16string kLongDir = u"D:\\" + std::u16string(250, u'l');
const std::u16string kLongDirExtended = u"\\\\?\\" + kLongDir;
const std::u16string kLongDirDotted = kLongDir + u"\\x\\..";

// Relative paths are joined to "D:\cur" first: "..\..\y" becomes "D:\cur\..\..\y", the first ".."
// removes "cur", the second finds nothing above the root, and "D:\y" is left.
INSTANTIATE_TEST_SUITE_P(
    Table, ComputeFullPathTable,
    ::testing::ValuesIn(std::vector<Case>{
        {"DotsAndTrailingBackslash", u"D:\\a\\.\\b\\..\\c\\", 0, u"D:\\a\\c"},
        {"DotDotStaysAtTheDriveRoot", u"D:\\..\\x", 0, u"D:\\x"},
        {"DotDotStaysAtTheShare", u"\\\\srv\\share\\a\\..", 0, u"\\\\srv\\share"},
        {"DriveRootStays", u"D:\\", 0, u"D:\\"},
        {"DoubledBackslashes", u"D:\\\\a\\\\\\b", 0, u"D:\\a\\b"},
        {"ForwardSlashes", u"D:/a/./b", 0, u"D:\\a\\b"},
        {"KeptForwardSlashesAreText", u"D:\\a/b", kFullPathKeepForwardSlashes, u"D:\\a/b"},
        {"Relative", u"x", 0, u"D:\\cur\\x"},
        {"RelativeWithDotDot", u"..\\..\\y", 0, u"D:\\y"},
        {"RootRelative", u"\\x", 0, u"D:\\x"},
        {"DriveRelative", u"E:x\\y", 0, u"E:\\work\\x\\y"},
        {"DriveAlone", u"E:", 0, u"E:\\work"},
        {"ExtendedKeepsItsForm", u"\\\\?\\D:\\a\\..\\b", 0, u"\\\\?\\D:\\b"},
        {"ConventionalRoot", u"\\\\?\\D:\\a", kFullPathConventionalRoot, u"D:\\a"},
        {"ConventionalRootOfUnc", u"\\\\?\\UNC\\srv\\share\\a", kFullPathConventionalRoot, u"\\\\srv\\share\\a"},
        {"ExtendedRoot", u"D:\\a\\.\\b", kFullPathExtendedRoot, u"\\\\?\\D:\\a\\b"},
        {"ExtendedRootOfShare", u"\\\\srv\\share\\a", kFullPathExtendedRoot, u"\\\\?\\UNC\\srv\\share\\a"},
        {"BothShortStaysConventional", u"\\\\?\\D:\\a", kFullPathConventionalThenExtended, u"D:\\a"},
        {"BothReservedBecomesExtended", u"D:\\dir\\nul", kFullPathConventionalThenExtended, u"\\\\?\\D:\\dir\\nul"},
        {"BothLongBecomesExtended", kLongDirDotted, kFullPathConventionalThenExtended, kLongDirExtended},
        {"DotsAreNotReservedAfterRemoval", u"D:\\a\\..\\b", kFullPathConventionalThenExtended, u"D:\\b"},
        {"VolumeRootKept", u"\\\\?\\Volume{x}\\a\\..\\b", kFullPathConventionalRoot, u"\\\\?\\Volume{x}\\b"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComputeFullPath, RootRelativeUnderAShare) {
  const FakeEnvironment environment(u"\\\\srv\\share\\dir");
  EXPECT_EQ(ComputeFullPath(u"\\x", 0, environment), u"\\\\srv\\share\\x");
}

TEST(ComputeFullPath, RootRelativeWhenTheCurrentDirectoryHasNoRoot) {
  // "weird" has neither a drive nor a share to take a root from, so the root comes from the
  // system's answer for a lone backslash, "Q:\".
  FakeEnvironment environment(u"weird");
  environment.rootOfCurrent = u"Q:\\";
  EXPECT_EQ(ComputeFullPath(u"\\x\\..\\y", 0, environment), u"Q:\\y");
}

TEST(ComputeFullPath, RootedPathsDoNotAskTheSystem) {
  FakeEnvironment environment(u"D:\\cur");
  // With both answers failing, a single question to the environment would throw and end the test.
  environment.failCurrent = true;
  environment.failFullPath = true;
  EXPECT_EQ(ComputeFullPath(u"C:\\a\\..\\b", 0, environment), u"C:\\b");
  EXPECT_EQ(environment.currentCalls, 0);
}

TEST(ComputeFullPath, FailuresOfTheSystemRaiseAndFullPathKeepsTheInput) {
  FakeEnvironment environment(u"D:\\cur");
  environment.failCurrent = true;
  try {
    ComputeFullPath(u"x", 0, environment);
    FAIL();
  } catch (const WinApiError& e) {
    EXPECT_EQ(e.CallName(), u"GetCurrentDirectory()");
    EXPECT_EQ(e.Code(), 5u);
  }
  // FullPath swallows the failure and hands the input back untouched, with even the ".." left in.
  EXPECT_EQ(FullPath(u"x\\..\\y", environment), u"x\\..\\y");

  environment.failCurrent = false;
  environment.failFullPath = true;
  try {
    ComputeFullPath(u"E:x", 0, environment);
    FAIL();
  } catch (const WinApiError& e) {
    EXPECT_EQ(e.CallName(), u"GetFullPathName()");
  }
  EXPECT_EQ(FullPath(u"E:x", environment), u"E:x");
  // A rooted path is still computed while the system's call fails, since nothing has to be asked.
  EXPECT_EQ(FullPath(u"D:\\a\\..", environment), u"D:\\");
}

}  // namespace
}  // namespace kesto
