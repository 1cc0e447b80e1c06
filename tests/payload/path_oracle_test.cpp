// The payload fuzzer's own reading of Win32 paths (tests/fuzz/path_oracle.h): an oracle that never
// fires finds nothing, one that fires on sound paths buries the real findings.
#include "fuzz/path_oracle.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

namespace kesto::fuzz {
namespace {

// One row of the table below. The views refer to string literals, which last as long as the
// program, so a row can be copied without owning its text.
struct PathCase {
  const char* what;
  std::u16string_view directory;
  std::u16string_view path;
  // Strictly below: the directory itself counts as false, even when dots lead back to it.
  bool below;
};

// GoogleTest finds this overload through the parameter's namespace when it prints a failing row;
// without it the row would appear as raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.what; }

class PathStaysBelowTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathStaysBelowTest, JudgesThePathAsWin32ReadsIt) {
  const PathCase& c = GetParam();
  EXPECT_EQ(PathStaysBelow(c.directory, c.path), c.below);
}

// Rows differ from their neighbours in one trait. C:\T\d\..\d2\a resolves to C:\T\d2\a, which
// still begins with the text C:\T\d, so comparing prefixes without a separator would wrongly
// accept it. In the row with "...", dropping that component would give C:\T\d\a and keeping it as
// a name C:\T\d\sub\a, both inside; the expected false rules out either reading.
const PathCase kPathCases[] = {
    {"a file in the directory", u"C:\\T\\d", u"C:\\T\\d\\a.exe", true},
    {"a file in a subdirectory", u"C:\\T\\d", u"C:\\T\\d\\sub\\a.exe", true},
    {"forward slashes", u"C:\\T\\d", u"C:/T/d/sub/a.exe", true},
    {"doubled separators are one", u"C:\\T\\d", u"C:\\T\\d\\\\sub//a", true},
    {"a trailing separator of the directory", u"C:\\T\\d\\", u"C:\\T\\d\\a", true},
    {"case does not matter", u"C:\\Program Files\\Kesto", u"c:\\PROGRAM FILES\\kesto\\a", true},
    {"dot components are dropped", u"C:\\T\\d", u"C:\\T\\d\\.\\sub\\.\\a", true},
    {"up and down again inside", u"C:\\T\\d", u"C:\\T\\d\\sub\\..\\a", true},
    {"a dot inside a name", u"C:\\T\\d", u"C:\\T\\d\\a..b", true},
    {"a share", u"\\\\srv\\share\\d", u"\\\\SRV\\share\\d\\a", true},
    {"a name that only begins like the directory", u"C:\\T\\d", u"C:\\T\\dx\\a", false},
    {"the directory itself", u"C:\\T\\d", u"C:\\T\\d", false},
    {"the directory itself with dots", u"C:\\T\\d", u"C:\\T\\d\\sub\\..\\.", false},
    {"a parent component", u"C:\\T\\d", u"C:\\T\\d\\..\\a", false},
    {"a parent with forward slashes", u"C:\\T\\d", u"C:\\T\\d\\sub/../../a", false},
    {"back in through a sibling", u"C:\\T\\d", u"C:\\T\\d\\..\\d2\\a", false},
    {"far above the root", u"C:\\T\\d", u"C:\\T\\d\\..\\..\\..\\..\\a", false},
    {"a trailing dot hides a parent", u"C:\\T\\d", u"C:\\T\\d\\sub\\...\\..\\a", false},
    {"a blank after the parent", u"C:\\T\\d", u"C:\\T\\d\\.. \\a", false},
    {"a dot and blank after the parent", u"C:\\T\\d", u"C:\\T\\d\\.. .\\a", false},
    {"trailing dots of a name are trimmed", u"C:\\T\\d", u"C:\\T\\d\\sub.\\a", true},
    {"the directory named with trailing blanks", u"C:\\T\\d", u"C:\\T\\d \\a", true},
    {"a single dot with a blank stays", u"C:\\T\\d", u"C:\\T\\d\\. \\a", true},
    {"another drive", u"C:\\T\\d", u"D:\\T\\d\\a", false},
    {"another share", u"\\\\srv\\share\\d", u"\\\\srv\\other\\d\\a", false},
    {"a drive-relative path", u"C:\\T\\d", u"C:T\\d\\a", false},
    {"a relative path", u"C:\\T\\d", u"T\\d\\a", false},
    {"a device path", u"C:\\T\\d", u"\\\\?\\C:\\T\\d\\a", false},
    {"a local device path", u"C:\\T\\d", u"\\\\.\\C:\\T\\d\\a", false},
};

// Without a name generator the rows are numbered from 0 in table order, so inserting one renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Paths, PathStaysBelowTest, ::testing::ValuesIn(kPathCases));

}  // namespace
}  // namespace kesto::fuzz
