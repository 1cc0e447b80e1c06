/*
 * Checks which directories SystemFolderKind names as system folders and which it lets through with
 * an empty text. The folders come from a made-up SystemFolders value, so the result does not
 * depend on the machine that runs the test.
 */
#include "security/system_folders.h"

#include <gtest/gtest.h>

#include <string>

namespace kesto {
namespace {

// Common Files lies inside Program Files and system32 inside Windows, so the table below can show
// that a nested folder gets its own description and not its parent's.
SystemFolders Machine() {
  SystemFolders system;
  system.folders = {{ncstring(u"C:\\Windows"), ncstring(u"the Windows directory")},
                    {ncstring(u"C:\\Windows\\system32"), ncstring(u"the system directory")},
                    {ncstring(u"C:\\Program Files"), ncstring(u"the Program Files directory")},
                    {ncstring(u"C:\\Program Files\\Common Files"), ncstring(u"the Common Files directory")},
                    {ncstring(u"C:\\ProgramData"), ncstring(u"the folder of the machine's program data")}};
  system.profiles = u"C:\\Users";
  return system;
}

TEST(SystemFolders, NeverTakenOverButWhatLiesBelowThemIs) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"C:\\", u"the root of drive C:"},
      {u"D:\\", u"the root of drive D:"},
      {u"\\\\?\\E:\\", u"the root of drive E:"},
      {u"\\\\server\\share", u"the root of \\\\server\\share"},
      {u"\\\\server\\share\\", u"the root of \\\\server\\share"},
      {u"C:\\windows", u"the Windows directory"},
      {u"C:\\WINDOWS\\", u"the Windows directory"},
      {u"\\\\?\\C:\\Windows\\System32", u"the system directory"},
      {u"C:/Program Files", u"the Program Files directory"},
      {u"C:\\Program Files\\Common Files", u"the Common Files directory"},
      {u"C:\\ProgramData", u"the folder of the machine's program data"},
      {u"C:\\Users", u"the folder of the user profiles"},
      {u"C:\\Users\\ann", u"a user profile"},
      {u"C:\\Users\\Public\\", u"a user profile"},
      // Below them: an installation may go there (the directory check judges the parents).
      {u"C:\\Program Files\\Halvern Kesto-9.67", u""},
      {u"C:\\Program Files\\Common Files\\Halvern", u""},
      {u"C:\\Users\\ann\\Kesto", u""},
      {u"C:\\Windows2", u""},
      {u"D:\\Kesto", u""},
      {u"\\\\server\\share\\Kesto", u""},
      {u"", u""},
  };
  const SystemFolders system = Machine();
  for (const auto& [directory, what] : cases) {
    const std::u16string text(directory);
    EXPECT_EQ(SystemFolderKind(directory, system).view(), std::u16string_view(what)) << std::string(text.begin(), text.end());
  }
}

}  // namespace
}  // namespace kesto
