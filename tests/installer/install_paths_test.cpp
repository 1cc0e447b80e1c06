/*
 * Checks the default installation directory and the joining of paths, where a backslash already
 * present on either side must not be doubled.
 */
#include "installer/install_paths.h"

#include <gtest/gtest.h>

#include "common/text_printers.h"

namespace kesto {
namespace {

// The drive root "D:\" brings its own backslash, so none is added.
TEST(InstallPaths, DefaultDirectoryUnderProgramFiles) {
  EXPECT_EQ(DefaultInstallDirectory(u"C:\\Program Files"), u"C:\\Program Files\\Halvern Kesto-9.67");
  EXPECT_EQ(DefaultInstallDirectory(u"D:\\"), u"D:\\Halvern Kesto-9.67");
}

TEST(InstallPaths, JoinPutsOneBackslashBetween) {
  EXPECT_EQ(JoinInstallPath(u"C:\\K", u"uninst.exe"), u"C:\\K\\uninst.exe");
  EXPECT_EQ(JoinInstallPath(u"C:\\K\\", u"uninst.exe"), u"C:\\K\\uninst.exe");
  EXPECT_EQ(JoinInstallPath(u"C:\\K", u"\\uninst.exe"), u"C:\\K\\uninst.exe");
}

}  // namespace
}  // namespace kesto
