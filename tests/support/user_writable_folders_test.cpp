/*
 * Checks the path comparison that decides whether a file lies in or below a folder, first for one
 * folder, then for a list. IsSameOrBelow gets path and folder pairs in differing spellings from a
 * table, and LiesInAnyFolder then applies the same question to several folders at once.
 */
#include "support/user_writable_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kesto {
namespace {

struct BelowCase {
  const char16_t* path;
  const char16_t* folder;
  bool below;
};

TEST(UserWritableFolders, SameOrBelowComparesWholeComponents) {
  const BelowCase cases[] = {
      {u"C:\\Users\\ann\\AppData\\Local\\Temp\\Halvern-1A2B", u"C:\\Users", true},
      {u"C:\\Users", u"C:\\Users", true},
      {u"C:\\Users\\", u"C:\\Users", true},
      {u"c:\\users\\ANN", u"C:\\Users\\", true},                      // case, trailing backslash of the folder
      {u"\\\\?\\C:\\Users\\ann\\x", u"C:\\Users", true},              // extended-length form
      {u"C:/Users/ann", u"C:\\Users", true},                         // forward slashes
      {u"C:\\UsersOld\\x", u"C:\\Users", false},                     // a longer name is another folder
      {u"C:\\Use", u"C:\\Users", false},
      {u"C:\\Windows\\Temp\\x", u"C:\\Users", false},
      {u"D:\\Users\\ann", u"C:\\Users", false},
      {u"C:\\Users\\ann", u"", false},                               // no folder holds anything
      {u"C:\\anything", u"C:\\", true},                              // a drive root holds the drive
  };
  for (const BelowCase& c : cases) {
    // Narrowed character by character for the failure message; this keeps the text intact because
    // the paths in the table are ASCII.
    const std::u16string path(c.path);
    EXPECT_EQ(IsSameOrBelow(c.path, c.folder), c.below) << std::string(path.begin(), path.end());
  }
}

TEST(UserWritableFolders, AnyOfTheFolders) {
  const std::vector<ncstring> folders = {ncstring(u"C:\\Users"), ncstring(u"D:\\Temp")};
  // One match is with the second folder and the next with the first, so a search that looked at
  // one end of the list would fail.
  EXPECT_TRUE(LiesInAnyFolder(u"D:\\Temp\\Halvern-0001\\uninst.exe", folders));
  EXPECT_TRUE(LiesInAnyFolder(u"C:\\Users\\Public\\x", folders));
  EXPECT_FALSE(LiesInAnyFolder(u"C:\\Program Files\\Common Files\\Halvern\\Uninstall-0001", folders));
  // With an empty list there is nothing to lie in, so the answer is false.
  EXPECT_FALSE(LiesInAnyFolder(u"C:\\Windows\\System32\\HvEventSource.exe.bak", {}));
}

}  // namespace
}  // namespace kesto
