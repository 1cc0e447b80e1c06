#include "upgrade/uninstaller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kesto {
namespace {

Uninstaller Registered(const char16_t* version, const char16_t* command = u"\"C:\\K\\uninst.exe\" \"HalvernKesto-9.67\"") {
  Uninstaller uninstaller;
  uninstaller.m_newVersion = HvVersion(0x943, "-69");
  uninstaller.m_existingVersion = version;
  uninstaller.m_uninstallCommand = command;
  return uninstaller;
}

struct ChoiceCase {
  const char16_t* existingVersion;
  const char16_t* command;
  bool preferNewer;
  bool usesNew;
};

TEST(UninstallerChoice, TheRegisteredOneOnlyWhenItIsStrictlyNewer) {
  const ChoiceCase cases[] = {
      {u"9.67-69", u"x", true, true},      // equal: the payload's
      {u"9.67-70", u"x", true, false},     // newer suffix: the registered one
      {u"9.67-68", u"x", true, true},
      {u"9.68", u"x", true, false},
      {u"9.67 a", u"x", true, true},       // not a version: the blank sorts before the hyphen of "9.67-69"
      {u"9.67~", u"x", true, false},       // not a version, sorts after
      {u"", u"x", true, true},             // no version
      {u"9.67-70", u"", true, true},       // no registered command
      {u"9.67-60", u"x", false, false},    // the registered one preferred
  };
  for (const ChoiceCase& c : cases) {
    Uninstaller uninstaller = Registered(c.existingVersion, c.command);
    uninstaller.m_preferNewerUninstaller = c.preferNewer;
    EXPECT_EQ(uninstaller.UsesNewUninstaller(), c.usesNew)
        << std::string(c.existingVersion, c.existingVersion + std::char_traits<char16_t>::length(c.existingVersion));
  }
}

TEST(UninstallerNames, DisplayNameAndKeyName) {
  Uninstaller uninstaller = Registered(u"9.67-69");
  EXPECT_EQ(uninstaller.ExistingDisplayName(), u"9.67-69");
  EXPECT_EQ(uninstaller.KeyName(u"Title"), u"Title");
  uninstaller.m_existingName = u"Halvern Kesto";
  EXPECT_EQ(uninstaller.ExistingDisplayName(), u"Halvern Kesto 9.67-69");
  EXPECT_EQ(uninstaller.KeyName(u"Title"), u"Halvern Kesto");
  uninstaller.m_uninstallKeyName = u"HalvernKesto-9.67";
  EXPECT_EQ(uninstaller.KeyName(u"Title"), u"HalvernKesto-9.67");
  uninstaller.m_existingVersion.clear();
  EXPECT_EQ(uninstaller.ExistingDisplayName(), u"Halvern Kesto");
}

TEST(UninstallerOptions, HandlesInUpperCaseHexAndTheFlagsInOrder) {
  Uninstaller uninstaller = Registered(u"9.67-69");
  UpgradeHandles handles;
  handles.resultBlock = 0x1A4;
  handles.doneEvent = 0x1A8;
  handles.queryMutex = 0;
  handles.queryBlock = 0xBC;
  handles.queryEvent = 0x10000;
  handles.answerEvent = 0xFFFFFFFF0;
  EXPECT_EQ(uninstaller.UpgradeOptions(handles, false, false, true),
            u" -unat -mode=upgrade -result=1A4 -done=1A8 -reinstall -moveQuery=0,BC,10000,FFFFFFFF0");

  uninstaller.m_reinstallFsDriver = true;
  uninstaller.m_keepFileAssoc = true;
  uninstaller.m_skipUnregSvc = true;
  EXPECT_EQ(uninstaller.UpgradeOptions(handles, true, true, true),
            u" -usingLogUtility -usingHvUpdateLauncher -unat -mode=upgrade -result=1A4 -done=1A8 -reinstall "
            u"-reinstallFsDriver -keepFileAssoc -skipUnregSvc -moveQuery=0,BC,10000,FFFFFFFF0");
  // File associations are kept only in the same directory; nothing of a reinstallation without one.
  EXPECT_EQ(uninstaller.UpgradeOptions(handles, false, false, false),
            u" -unat -mode=upgrade -result=1A4 -done=1A8 -reinstall -reinstallFsDriver -skipUnregSvc "
            u"-moveQuery=0,BC,10000,FFFFFFFF0");
  uninstaller.m_reinstall = false;
  EXPECT_EQ(uninstaller.UpgradeOptions(handles, false, false, true),
            u" -unat -mode=upgrade -result=1A4 -done=1A8 -skipUnregSvc -moveQuery=0,BC,10000,FFFFFFFF0");
}

// The program of a registered command: a quoted absolute path, nothing searched or expanded.
TEST(RegisteredUninstallerProgram, OnlyAQuotedAbsolutePath) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"\"C:\\Program Files\\Kesto\\uninst.exe\" \"HalvernKesto-9.67\"", u"C:\\Program Files\\Kesto\\uninst.exe"},
      {u"\"C:\\K\\uninst.exe\"", u"C:\\K\\uninst.exe"},
      {u"\"C:\\K\\uninst.exe\"\t-x", u"C:\\K\\uninst.exe"},
      {u"\"\\\\server\\share\\uninst.exe\" x", u"\\\\server\\share\\uninst.exe"},
      {u"\"\\\\?\\C:\\K\\uninst.exe\" x", u"\\\\?\\C:\\K\\uninst.exe"},
      // Not quoted: CreateProcess would try "C:\Program.exe" first.
      {u"C:\\Program Files\\Kesto\\uninst.exe \"HalvernKesto-9.67\"", u""},
      {u"\"uninst.exe\" x", u""},                       // relative: searched for
      {u"\"Kesto\\uninst.exe\" x", u""},
      {u"\"\\Kesto\\uninst.exe\" x", u""},                // the current drive's root
      {u"\"C:uninst.exe\" x", u""},                     // relative to the drive's current folder
      {u"\"%ProgramFiles%\\Kesto\\uninst.exe\" x", u""},  // never expanded
      {u"\"\\\\.\\C:\\uninst.exe\" x", u""},                // a device path
      {u"\"C:\\K\\uninst.exe\"x", u""},                 // the quote must end the path
      {u"\"C:\\K\\uninst.exe", u""},                     // no closing quote
      {u"\"C:\\\"", u""},                                // a root alone
      {u"\"C:\\K\\un?inst.exe\"", u""},
      {u"", u""},
  };
  for (const auto& [command, program] : cases) {
    EXPECT_EQ(RegisteredUninstallerProgram(command).view(), program) << std::string(command.begin(), command.end());
  }
}

}  // namespace
}  // namespace kesto
