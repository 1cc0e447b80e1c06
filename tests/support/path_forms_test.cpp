/*
 * Checks the path helpers against tables of inputs and exact results: finding the root, converting
 * to and from the extended-length form, spotting reserved names, joining and splitting. The tests
 * are independent of each other, and the larger tables run as parameterized suites in which each
 * row becomes a named test. Many rows come in near pairs, such as a drive path with and without
 * its backslash, so that a changed boundary fails a specific row. Results that signal failure are
 * checked together with the output argument, which must then keep its old content.
 */
#include "support/path_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_printers.h"

namespace kesto {
namespace {

// GoogleTest accepts letters, digits and underscores in these names and wants them unique within a
// suite, so the name field of a row must keep to that.
auto CaseName = [](const auto& info) { return std::string(info.param.name); };

struct RootCase {
  const char* name;
  std::u16string_view path;
  bool forwardSlash;
  // Empty when the path has no root. A drive root includes its backslash, while a share root ends
  // with the share name and leaves the following backslash out.
  std::u16string_view root;
};

class PathRoot : public ::testing::TestWithParam<RootCase> {};

// The root is compared by content and also by address: it must be a view onto the start of the
// given path, not a copy, so it lives as long as the path's characters do.
TEST_P(PathRoot, IsFound) {
  const RootCase& c = GetParam();
  const std::u16string_view root = GetPathRoot(c.path, c.forwardSlash);
  EXPECT_EQ(root, c.root);
  if (!root.empty()) {
    EXPECT_EQ(root.data(), c.path.data());  // a part of the path itself
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathRoot,
    ::testing::ValuesIn(std::vector<RootCase>{
        {"Drive", u"D:\\x", false, u"D:\\"},
        {"DriveRootOnly", u"d:\\", false, u"d:\\"},
        {"DriveRelative", u"D:x", false, u""},
        {"DriveAlone", u"D:", false, u""},
        {"DigitIsNoDrive", u"1:\\x", false, u""},
        {"Share", u"\\\\srv\\share\\x", false, u"\\\\srv\\share"},
        {"ShareOnly", u"\\\\srv\\share", false, u"\\\\srv\\share"},
        {"ServerOnly", u"\\\\srv", false, u""},
        {"ServerWithSlash", u"\\\\srv\\", false, u""},
        {"EmptyServer", u"\\\\\\share\\x", false, u""},
        {"ExtendedDrive", u"\\\\?\\D:\\x", false, u"\\\\?\\D:\\"},
        {"ExtendedUnc", u"\\\\?\\UNC\\srv\\share\\x", false, u"\\\\?\\UNC\\srv\\share"},
        {"ExtendedUncLowerCase", u"\\\\?\\unc\\srv\\share", false, u"\\\\?\\unc\\srv\\share"},
        {"Volume", u"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\x", false,
         u"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}"},
        {"Pipe", u"\\\\.\\pipe\\x", false, u"\\\\.\\pipe"},
        {"ForwardSlashesNotCounted", u"//srv/share", false, u""},
        {"ForwardSlashesCounted", u"//srv/share", true, u"//srv/share"},
        {"MixedSlashesCounted", u"D:/x", true, u"D:/"},
        {"ForwardDriveNotCounted", u"D:/x", false, u""},
        {"Relative", u"dir\\x", false, u""},
        {"RootRelative", u"\\dir", false, u""},
        {"Empty", u"", false, u""},
    }),
    CaseName);

TEST(ExtendedLength, ConvertsBack) {
  struct Case {
    std::u16string_view path;
    // 0 means converted, 3 means the path is not in a form that can be converted back and the
    // output is left alone.
    int result;
    std::u16string_view conventional;
  };
  for (const Case& c : {
           // What follows the prefix decides. \\?\D:\x loses four characters, \\?\UNC\srv becomes
           // \\srv with UNC matched in either case, and D:x or a volume name after the prefix is
           // refused, since neither has a conventional spelling here.
           Case{u"\\\\?\\D:\\x", 0, u"D:\\x"},
           Case{u"\\\\?\\D:", 0, u"D:"},
           Case{u"\\\\?\\UNC\\srv\\share\\x", 0, u"\\\\srv\\share\\x"},
           Case{u"\\\\?\\unc\\srv", 0, u"\\\\srv"},
           Case{u"\\\\?\\D:x", 3, u""},
           Case{u"\\\\?\\Volume{x}\\a", 3, u""},
           Case{u"\\\\?\\", 3, u""},
           Case{u"\\\\.\\D:\\x", 3, u""},
           Case{u"\\??\\D:\\x", 3, u""},
           Case{u"D:\\x", 3, u""},
       }) {
    // The marker text makes a write on the failing path visible. An empty string would not tell an
    // untouched output from a cleared one.
    ncstring out(u"untouched");
    EXPECT_EQ(FromExtendedLength(c.path, &out), c.result) << ToUtf8ForTest(c.path);
    // A null output is allowed and must not change the result code, so callers can ask just
    // whether the conversion is possible.
    EXPECT_EQ(FromExtendedLength(c.path, nullptr), c.result);
    // The predicate follows convertibility, not the bare prefix: \\?\Volume{x}\a starts with the
    // prefix and still counts as false.
    EXPECT_EQ(IsExtendedLength(c.path), c.result == 0);
    if (c.result == 0) {
      EXPECT_EQ(out, c.conventional);
      EXPECT_EQ(ToConventionalForm(c.path), c.conventional);
    } else {
      EXPECT_EQ(out, u"untouched");
      // The returning variant has no error code, so it hands back the input unchanged when nothing
      // can be converted.
      EXPECT_EQ(ToConventionalForm(c.path), c.path);
    }
  }
}

struct ExtendCase {
  const char* name;
  std::u16string_view path;
  // By the rows below, 1 extends each path that can be extended, 2 does so for a reserved
  // component, 3 for a reserved component or a length from 248 on. Another number such as 7 leaves
  // the path as it is.
  int mode;
  // 0 is extended, 1 is a drive root extended, 2 is copied unchanged because the mode does not ask
  // for more, and 3 is a path that cannot be extended. A share root gives 0, not 1.
  int result;
  std::u16string_view extended;  // for results 0 to 2
};

class ToExtended : public ::testing::TestWithParam<ExtendCase> {};

// Both entry points run on each row. They differ at result 3, where the one with an output
// argument leaves it untouched and the returning one gives the input path.
TEST_P(ToExtended, Converts) {
  const ExtendCase& c = GetParam();
  ncstring out(u"untouched");
  EXPECT_EQ(ToExtendedLength(c.path, c.mode, out), c.result);
  if (c.result == 3) {
    EXPECT_EQ(out, u"untouched");
    EXPECT_EQ(ToExtendedForm(c.mode, c.path), c.path);
  } else {
    EXPECT_EQ(out, c.extended);
    EXPECT_EQ(ToExtendedForm(c.mode, c.path), c.extended);
  }
}

// The drive prefix has 3 characters, so 3 + 245 = 248 is the shortest length mode 3 extends, and 3
// + 244 = 247 just misses it. The table rows hold views into these strings, so they must stay at
// namespace scope and outlive the tests.
const std::u16string kLong248 = u"D:\\" + std::u16string(245, u'a');
const std::u16string kLong247 = u"D:\\" + std::u16string(244, u'a');
const std::u16string kLong248Extended = u"\\\\?\\" + kLong248;

INSTANTIATE_TEST_SUITE_P(
    Table, ToExtended,
    ::testing::ValuesIn(std::vector<ExtendCase>{
        {"Mode3ShortUnchanged", u"D:\\a", 3, 2, u"D:\\a"},
        {"Mode3Long", kLong248, 3, 0, kLong248Extended},
        {"Mode3At247Unchanged", kLong247, 3, 2, kLong247},
        {"Mode3ReservedName", u"D:\\dir\\con.txt", 3, 0, u"\\\\?\\D:\\dir\\con.txt"},
        {"Mode3TrailingDot", u"D:\\dir\\name.", 3, 0, u"\\\\?\\D:\\dir\\name."},
        {"Mode2Reserved", u"\\\\srv\\share\\nul", 2, 0, u"\\\\?\\UNC\\srv\\share\\nul"},
        {"Mode2ShareNameNotAComponent", u"\\\\srv\\con\\x", 2, 2, u"\\\\srv\\con\\x"},
        {"Mode2LongButNotReserved", kLong248, 2, 2, kLong248},
        {"Mode1DriveRoot", u"D:\\", 1, 1, u"\\\\?\\D:\\"},
        {"Mode1Unc", u"\\\\srv\\share\\x", 1, 0, u"\\\\?\\UNC\\srv\\share\\x"},
        {"Mode1ShareRoot", u"\\\\srv\\share", 1, 0, u"\\\\?\\UNC\\srv\\share"},
        {"UnknownModeUnchanged", u"D:\\con", 7, 2, u"D:\\con"},
        {"DevicePath", u"\\\\.\\pipe\\x", 1, 3, u""},
        {"Relative", u"dir\\x", 1, 3, u""},
        {"DriveRelative", u"D:x", 1, 3, u""},
        {"AlreadyExtended", u"\\\\?\\D:\\x", 1, 3, u""},
        {"VolumePathNotTakenForAShare", u"\\\\?\\Volume{x}\\a", 1, 3, u""},
        {"GlobalRootNotTakenForAShare", u"\\\\?\\GLOBALROOT\\Device\\x", 1, 3, u""},
    }),
    CaseName);

// The part before the first dot decides, without regard to case and with its trailing spaces
// dropped: "NUL  .x" is tested as NUL. A name ending in a dot or space is reserved whatever it
// says. Digits count exactly, so com1 matches while COM0 and com10 do not.
TEST(ReservedNames, Table) {
  for (std::u16string_view name : {u"com1", u"LPT9.log", u"CONOUT$", u"conin$", u"Con .txt", u"nul", u"PRN",
                                   u"aux.tar.gz", u"name.", u"name ", u".", u"..", u"NUL  ", u"NUL  .x"}) {
    EXPECT_TRUE(IsReservedName(name)) << ToUtf8ForTest(name);
  }
  for (std::u16string_view name : {u"", u"COM0", u"CONSOLE", u"nul1", u"com10", u"LPT", u"x.con", u"CO N",
                                   u" con", u"conout", u"a.b"}) {
    EXPECT_FALSE(IsReservedName(name)) << ToUtf8ForTest(name);
  }
}

TEST(ReservedNames, ComponentsAfterTheRoot) {
  EXPECT_TRUE(HasReservedComponent(u"D:\\dir\\con.txt"));
  EXPECT_TRUE(HasReservedComponent(u"D:\\aux\\file"));
  EXPECT_FALSE(HasReservedComponent(u"D:\\dir\\file.txt"));
  EXPECT_FALSE(HasReservedComponent(u"D:"));
  EXPECT_FALSE(HasReservedComponent(u"D:\\"));
  // Server and share are skipped, what follows is tested.
  EXPECT_FALSE(HasReservedComponent(u"\\\\con\\nul\\file"));
  EXPECT_TRUE(HasReservedComponent(u"\\\\srv\\share\\lpt1"));
  // The extended prefix and the drive belong to the root here as well, so the test starts at dir
  // and finds com3.
  EXPECT_TRUE(HasReservedComponent(u"\\\\?\\D:\\dir\\com3"));
  // An empty component is not reserved.
  EXPECT_FALSE(HasReservedComponent(u"D:\\a\\\\b"));
}

// The prefix must match character by character: forward slashes, a lacking final backslash or a
// question mark in place of the dot are all refused.
TEST(DevicePaths, ExactPrefix) {
  EXPECT_TRUE(IsDevicePath(u"\\\\.\\pipe\\x"));
  EXPECT_TRUE(IsDevicePath(u"\\\\.\\"));
  EXPECT_FALSE(IsDevicePath(u"\\\\.x"));
  EXPECT_FALSE(IsDevicePath(u"//./pipe"));
  EXPECT_FALSE(IsDevicePath(u"\\\\?\\D:\\"));
}

TEST(JoinPath, OneBackslashBetween) {
  struct Case {
    std::u16string_view a, b, joined;
  };
  for (const Case& c : {
           // At most one backslash is dropped from the second part, and one is added where neither
           // side has it. If either part is empty the other comes back as it is, so no separator
           // appears at the start or end.
           Case{u"D:\\", u"\\x", u"D:\\x"},
           Case{u"D:\\a", u"x", u"D:\\a\\x"},
           Case{u"D:\\a\\", u"x", u"D:\\a\\x"},
           Case{u"D:\\a", u"\\x", u"D:\\a\\x"},
           Case{u"", u"x", u"x"},
           Case{u"", u"\\x", u"\\x"},
           Case{u"D:\\a", u"", u"D:\\a"},
           Case{u"D:", u"", u"D:"},
           Case{u"D:\\a\\", u"\\\\x", u"D:\\a\\\\x"},  // only one backslash is dropped
       }) {
    EXPECT_EQ(JoinPath(c.a, c.b), c.joined) << ToUtf8ForTest(c.a) << " + " << ToUtf8ForTest(c.b);
  }
}

struct SplitCase {
  const char* name;
  std::u16string_view path;
  std::u16string_view pathParent, pathName;      // SplitPath
  std::u16string_view parentParent, parentName;  // SplitParent
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, BothWays) {
  const SplitCase& c = GetParam();
  const ParentAndName plain = SplitPath(c.path);
  EXPECT_EQ(plain.parent, c.pathParent);
  EXPECT_EQ(plain.name, c.pathName);
  const ParentAndName rooted = SplitParent(c.path);
  EXPECT_EQ(rooted.parent, c.parentParent);
  EXPECT_EQ(rooted.name, c.parentName);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Split,
    ::testing::ValuesIn(std::vector<SplitCase>{
        {"DriveOneComponent", u"D:\\a", u"D:", u"a", u"D:\\", u"a"},
        {"DriveTwoComponents", u"D:\\a\\b", u"D:\\a", u"b", u"D:\\a", u"b"},
        {"TrailingBackslashes", u"D:\\a\\b\\\\", u"D:\\a", u"b", u"D:\\a", u"b"},
        {"DoubledBackslash", u"D:\\a\\\\b", u"D:\\a", u"b", u"D:\\a", u"b"},
        {"DriveRoot", u"D:\\", u"", u"D:", u"D:\\", u""},
        {"ShareRoot", u"\\\\srv\\share", u"\\\\srv", u"share", u"\\\\srv\\share", u""},
        {"ShareRootTrailing", u"\\\\srv\\share\\", u"\\\\srv", u"share", u"\\\\srv\\share", u""},
        {"ShareComponent", u"\\\\srv\\share\\x", u"\\\\srv\\share", u"x", u"\\\\srv\\share", u"x"},
        {"ExtendedDriveComponent", u"\\\\?\\D:\\x", u"\\\\?\\D:", u"x", u"\\\\?\\D:\\", u"x"},
        {"ExtendedDriveRoot", u"\\\\?\\D:\\", u"\\\\?", u"D:", u"\\\\?\\D:\\", u""},
        {"Relative", u"a\\b", u"a", u"b", u"a", u"b"},
        {"NameOnly", u"file", u"", u"file", u"", u"file"},
        {"OnlyBackslashes", u"\\\\\\", u"", u"", u"", u""},
        {"Empty", u"", u"", u"", u"", u""},
    }),
    CaseName);

}  // namespace
}  // namespace kesto
