// Installing over an installation of the same version line with the real KestoInstaller.exe: the
// existing installation is removed first by an uninstaller in upgrade mode (the payload's, or the
// registered one when that is newer), files held open by running programs included, and every
// outcome ends with its exit code and its lines. The registered uninstaller is also played by
// upgrade_uninstaller_probe.exe, which reports the command line it was given and returns what
// the test asks. These runs change the Uninstall key and the event source: they run alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/file_tree_win.h"
#include "common/sandbox_win.h"
#include "e2e/installation_state.h"

namespace kesto::e2e {
namespace {

const std::wstring kRoot = L"C:\\KestoE2E";
const std::wstring kDirectory = L"C:\\KestoE2E\\Kesto";
const std::string kStarted = "Starting uninstaller\n";
const std::string kNote = "Note: Use the -force parameter to continue despite failure\n";
const std::string kAborting = "Aborting...\n\n";
const std::string kRestart =
    "ERROR: Windows must be restarted before Halvern Kesto 9.67-69 reinstallation can complete\n"
    "Please re-run the Halvern Kesto 9.67-69 installer after Windows restarts\n" +
    kAborting;

// The lines of the product's uninstaller (it shares the installer's console).
const std::string kUninstallerBanner = "Halvern Kesto 9.67-69 uninstaller (uninst.exe, 64-bit)\n";
const std::string kRemoving = "Removing Halvern Kesto (HalvernKesto-9.67) for a new installation\n";
const std::string kCompleted = "Registering uninstaller\nHalvern Kesto-9.67-69 installation completed.\n";

// The output with the random part of the uninstaller's hidden folder replaced by "*".
std::string WithoutRandomNames(const std::string& output) {
  return std::regex_replace(output, std::regex("~upgrade-[0-9A-F]{8}"), "~upgrade-*");
}
// The output up to the directory check of the installation that follows the replacement.
std::string BeforeCheck(const std::string& output) { return output.substr(0, output.find("Checking security setting")); }

std::string WaitLine(const char* code) { return std::string("Uninstaller wait completed, exit code 0x") + code + "\n"; }
std::string Uninstalling(const char* version) {
  return std::string("Uninstalling the existing ") + version + " installation\n";
}

void SetEntryValue(const wchar_t* name, const std::wstring& value) {
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str(), name, REG_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

class Replacement : public ::testing::Test {
 protected:
  void SetUp() override {
    Clean();
    SetEnvironmentVariableW(L"KESTO_PROBE_REPORT", report.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"KESTO_PROBE_REPORT", nullptr);
    Clean();
  }
  static void Clean() {
    RemoveEventSource();
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str());
    RemoveTree(kRoot);
  }

  // An installation with -force into the directory; its whole output is checked elsewhere.
  static void Install(const std::wstring& directory = kDirectory) {
    const auto run = RunChild(Installer() + L" -installDir=" + directory + L" -acceptEULA -force", 60000);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
  }
  // The lines of a complete installation with -force into kDirectory after the replacement.
  static std::string InstallationLines(const std::wstring& directory = kDirectory) {
    std::string lines = CheckLines(directory, kRoot) + "Warning: " + kInsecure;
    for (std::wstring level = directory; level.size() >= kRoot.size(); level = level.substr(0, level.rfind(L'\\'))) {
      lines += "Creating directory \"" + Narrow(level) + "\"\n";
    }
    for (const std::wstring& file : kProductFiles) lines += "Extracting file \"" + Narrow(directory + L"\\" + file) + "\"\n";
    return lines + "Registering uninstaller\nHalvern Kesto-9.67-69 installation completed.\n";
  }
  std::vector<std::string> Report() const { return testing::ReadTextLines(report); }
  static std::wstring Probe() { return BuiltProgramPath(L"upgrade_uninstaller_probe.exe"); }

  testing::ScratchDir scratch;
  const std::wstring report = scratch.Join(L"probe-report.txt");
};

TEST_F(Replacement, InstallingAgainReplacesTheInstallation) {
  Install();
  const auto firstEntry = UninstallEntry();
  const auto firstTree = testing::FileTree(kDirectory);
  // A changed setting and a file of the user's: the old installation's files go, the new ones come.
  if (FILE* file = _wfopen((kDirectory + L"\\KestoDefaults.ini").c_str(), L"wb")) {
    fputs("changed", file);
    fclose(file);
  }

  const auto run = RunChild(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA -force", 60000);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.output, Crlf(kBanner + VersionLine(false) + Uninstalling("9.67-69") + "Extracting new uninstaller\n" +
                             kStarted + kUninstallerBanner + kRemoving +
                             "Removed 5 files and 2 directories.\nHalvern Kesto was removed.\n" + WaitLine("0") +
                             InstallationLines()));
  EXPECT_EQ(testing::FileTree(kDirectory), firstTree);
  EXPECT_EQ(UninstallEntry(), firstEntry);
  // Nothing of the old installation is left beside it: the folder and its files.
  EXPECT_EQ(testing::FileTree(kRoot).size(), kProductFiles.size() + 1);
}

TEST_F(Replacement, ANewerRegisteredUninstallerIsUsedWithTheOptionsAfterItsCommand) {
  Install();
  SetEntryValue(L"Version", L"9.67-70");
  const std::wstring registered = L"\"" + Probe() + L"\" \"HalvernKesto-9.67\"";
  SetEntryValue(L"UninstallString", registered);

  const auto run = RunChild(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA -force", 60000);
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(run.output.starts_with(Crlf(kBanner + VersionLine(false) + Uninstalling("9.67-70") +
                                          "Using existing uninstaller\n" + kStarted + WaitLine("0"))))
      << run.output;
  const std::vector<std::string> lines = Report();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with(Narrow(registered) + " -unat -mode=upgrade -result=")) << lines[0];
  EXPECT_NE(lines[0].find(" -reinstall -moveQuery="), std::string::npos) << lines[0];
}

TEST_F(Replacement, TheRegisteredUninstallerHandingItsWorkToAnotherProcess) {
  Install();
  const auto firstEntry = UninstallEntry();
  SetEntryValue(L"Version", L"9.67-70");
  // The product's own uninstaller, told to finish in a second process and report through the
  // result block and the done event.
  SetEntryValue(L"UninstallString", L"\"" + kDirectory + L"\\uninst.exe\" \"HalvernKesto-9.67\" -testHandOff");

  const auto run = RunChild(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA -force", 60000);
  EXPECT_EQ(run.exitCode, 0u);
  // The running uninstaller's own file, moved out with the others, and the folders around it go at
  // the next restart.
  EXPECT_EQ(WithoutRandomNames(BeforeCheck(run.output)),
            Crlf(kBanner + VersionLine(false) + Uninstalling("9.67-70") + "Using existing uninstaller\n" + kStarted +
                 kUninstallerBanner + "The upgrade run goes on in a second process.\n" + kUninstallerBanner +
                 kRemoving + "Removed 4 files and 1 directories.\n" +
                 "Removed at the next restart: C:\\KestoE2E\\Kesto.~upgrade-*\\1\n"
                 "Removed at the next restart: C:\\KestoE2E\\Kesto.~upgrade-*\n"
                 "Removed at the next restart: C:\\KestoE2E\n"
                 "Halvern Kesto was removed.\n" +
                 WaitLine("0")));
  EXPECT_TRUE(run.output.ends_with(Crlf(kCompleted))) << run.output;
  EXPECT_EQ(testing::FileTree(kDirectory).size(), kProductFiles.size());
  // The same entry, but for the folder around the installation, which this run did not create.
  auto entry = UninstallEntry();
  auto expected = firstEntry;
  const std::wstring parentEntry = L" \"-delDir=C:\\KestoE2E\"";
  expected[L"UninstallParam"].erase(expected[L"UninstallParam"].find(parentEntry), parentEntry.size());
  EXPECT_EQ(entry, expected);
}

TEST_F(Replacement, AFileInUseAbortsAnUnattendedReplacementAndTheOldInstallationStaysWhole) {
  Install();
  const auto tree = testing::FileTreeWithAttributes(kRoot);
  const std::string branch = UninstallBranch();
  HeldFile held(kDirectory + L"\\KestoCore.dll");
  ASSERT_TRUE(held.Held());

  const auto run = RunChild(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA", 60000);
  held.Release();
  EXPECT_EQ(run.exitCode, 107u);
  EXPECT_EQ(run.output, Crlf(kBanner + VersionLine(false) + Uninstalling("9.67-69") + "Extracting new uninstaller\n" +
                             kStarted + kUninstallerBanner + kRemoving +
                             "Could not move C:\\KestoE2E\\Kesto\\KestoCore.dll (error 32)\n"
                             "The installer's answer: abort\nPutting the moved files back\nHalvern Kesto was restored.\n" +
                             WaitLine("0") +
                             "ERROR: Uninstaller failed to move all files to temporary location\n" + kNote +
                             "Uninstallation reverted successfully\n" + kAborting));
  EXPECT_EQ(testing::FileTreeWithAttributes(kRoot), tree) << testing::Printable(testing::FileTreeWithAttributes(kRoot));
  EXPECT_EQ(UninstallBranch(), branch);
}

TEST_F(Replacement, AFileInUseWithForceIsLeftForTheRestart) {
  Install();
  HeldFile held(kDirectory + L"\\KestoCore.dll");
  ASSERT_TRUE(held.Held());

  const auto run = RunChild(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA -force", 60000);
  held.Release();
  EXPECT_EQ(run.exitCode, 300u);
  EXPECT_EQ(run.output, Crlf(kBanner + VersionLine(false) + Uninstalling("9.67-69") + "Extracting new uninstaller\n" +
                             kStarted + kUninstallerBanner + kRemoving +
                             "Could not move C:\\KestoE2E\\Kesto\\KestoCore.dll (error 32)\n"
                             "The installer's answer: leave it\nRemoved 4 files and 0 directories.\n"
                             "Removed at the next restart: C:\\KestoE2E\\Kesto\\KestoCore.dll\n"
                             "Removed at the next restart: C:\\KestoE2E\\Kesto\n"
                             "Removed at the next restart: C:\\KestoE2E\n"
                             "Halvern Kesto was removed.\n" +
                             WaitLine("2") +
                             "Warning: Uninstaller failed to move all files to temporary location\n" + kRestart));
  // The held file waits for the restart; the rest of the old installation is gone.
  EXPECT_EQ(testing::FileTree(kDirectory).size(), 1u);
  EXPECT_TRUE(UninstallEntry().empty());
}

TEST_F(Replacement, AFileInUseElsewhereIsIgnoredAndTheInstallationGoesOn) {
  const std::wstring other = kRoot + L"\\Old";
  Install(other);
  HeldFile held(other + L"\\KestoCore.dll");
  ASSERT_TRUE(held.Held());

  const auto run = RunChild(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA -force", 60000);
  held.Release();
  EXPECT_EQ(run.exitCode, 0u);
  // Not in the target directory: the file is left for the restart and the installation goes on.
  EXPECT_EQ(BeforeCheck(run.output),
            Crlf(kBanner + VersionLine(false) + Uninstalling("9.67-69") + "Extracting new uninstaller\n" + kStarted +
                 kUninstallerBanner + kRemoving + "Could not move C:\\KestoE2E\\Old\\KestoCore.dll (error 32)\n"
                 "The installer's answer: leave it\nRemoved 4 files and 0 directories.\n"
                 "Removed at the next restart: C:\\KestoE2E\\Old\\KestoCore.dll\n"
                 "Removed at the next restart: C:\\KestoE2E\\Old\n"
                 "Removed at the next restart: C:\\KestoE2E\n"
                 "Halvern Kesto was removed.\n" +
                 WaitLine("2") + "Warning: Uninstaller failed to move all files to temporary location\n"));
  EXPECT_TRUE(run.output.ends_with(Crlf(kCompleted))) << run.output;
  EXPECT_EQ(testing::FileTree(kDirectory).size(), kProductFiles.size());
  EXPECT_EQ(UninstallEntry()[L"InstallDir"], kDirectory);
}

// What the registered (newer) uninstaller returns decides; the probe returns each code.
TEST_F(Replacement, TheUninstallersResultDecides) {
  struct Outcome {
    const wchar_t* code;
    std::uint32_t exitCode;
    std::string lines;
  };
  const Outcome outcomes[] = {
      {L"20000", 107u, "ERROR: Uninstaller failed with exit code 0x20000: Exception caught\n" + kNote + kAborting},
      {L"90000", 107u, "ERROR: Uninstaller failed with exit code 0x90000: Failed to delete the main file\n" + kNote + kAborting},
      {L"80000", 107u, "ERROR: Uninstaller failed with exit code 0x80000: Loading uninstallation information failed\n" + kNote + kAborting},
      {L"40000", 107u, "ERROR: Uninstaller failed with exit code 0x40000: Usage error\n" + kNote + kAborting},
      {L"4", 300u, kRestart},
      {L"10", 300u, kRestart},
  };
  for (const Outcome& outcome : outcomes) {
    SCOPED_TRACE(Narrow(std::wstring(outcome.code)));
    SetEntryValue(L"Version", L"9.67-70");
    SetEntryValue(L"InstallDir", kDirectory);
    SetEntryValue(L"UninstallString", L"\"" + Probe() + L"\" \"exit:" + outcome.code + L"\"");
    const std::string branch = UninstallBranch();
    const auto run = RunChild(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA", 60000);
    EXPECT_EQ(run.exitCode, outcome.exitCode);
    const std::string code = Narrow(std::wstring(outcome.code));
    EXPECT_EQ(run.output, Crlf(kBanner + VersionLine(false) + kInstallingSource + Uninstalling("9.67-70") +
                               "Using existing uninstaller\n" + kStarted + WaitLine(code.c_str()) + outcome.lines));
    EXPECT_EQ(UninstallBranch(), branch);
    EXPECT_FALSE(Exists(kDirectory));
    RemoveEventSource();
  }
}

}  // namespace
}  // namespace kesto::e2e
