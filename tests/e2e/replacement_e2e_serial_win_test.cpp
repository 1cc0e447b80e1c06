// Installing over an installation of the same version line with the real KestoInstaller.exe: the
// existing installation is removed first by an uninstaller in upgrade mode (the payload's, or the
// registered one when that is newer), files held open by running programs included, and every
// outcome ends with its exit code and its lines. The registered uninstaller is also played by
// upgrade_uninstaller_probe.exe, which reports the command line it was given and returns what
// the test asks. These runs change the Uninstall key and the event source: they run alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/file_tree_win.h"
#include "common/pending_renames_win.h"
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

// The output up to the directory check of the installation that follows the replacement.
std::string BeforeCheck(const std::string& output) { return output.substr(0, output.find("Checking security setting")); }

// The folders of extracted uninstallers left in the maker's folder; none after any run.
std::vector<std::wstring> UninstallerFoldersLeft() {
  std::vector<std::wstring> left;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((MakerFolder() + L"\\Uninstall-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return left;
  do {
    left.emplace_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return left;
}

// No deletion at the next restart names a path in the user's profile (or any profile): such a path
// could be a link by then, and the deletion runs as the system.
void ExpectNoRestartDeletionInTheProfiles() {
  wchar_t profile[MAX_PATH] = {};
  GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  const std::wstring profiles = std::wstring(profile).substr(0, std::wstring(profile).rfind(L'\\'));
  for (const std::wstring& entry : testing::PendingEntriesOf(testing::ReadRealPendingRenames())) {
    const std::wstring path = entry.starts_with(L"\\??\\") ? entry.substr(4) : entry;
    EXPECT_NE(CompareStringOrdinal(path.c_str(), static_cast<int>(std::min(path.size(), profiles.size())),
                                   profiles.c_str(), static_cast<int>(profiles.size()), TRUE),
              CSTR_EQUAL)
        << Narrow(path);
  }
}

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
    lines += ReadBackPassedOver();
    for (const std::wstring& file : kProductFiles) lines += "Extracting file \"" + Narrow(directory + L"\\" + file) + "\"\n";
    return lines + "Registering uninstaller\nHalvern Kesto-9.67-69 installation completed.\n";
  }
  std::vector<std::string> Report() const { return testing::ReadTextLines(report); }
  static std::wstring Probe() { return BuiltProgramPath(L"upgrade_uninstaller_probe.exe"); }

  testing::ScratchDir scratch;
  const std::wstring report = scratch.Join(L"probe-report.txt");
  // What the replacements leave for the next restart goes from the prefix's list again.
  testing::RealPendingRenamesKeeper pendingRenames;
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
                             UninstallerFolderPassedOver() + kStarted + kUninstallerBanner + kRemoving +
                             "Removed 5 files and 2 directories.\nHalvern Kesto was removed.\n" + WaitLine("0") +
                             InstallationLines()));
  EXPECT_EQ(testing::FileTree(kDirectory), firstTree);
  EXPECT_EQ(UninstallEntry(), firstEntry);
  // Nothing of the old installation is left beside it: the folder and its files.
  EXPECT_EQ(testing::FileTree(kRoot).size(), kProductFiles.size() + 1);
  // The uninstaller extracted for the run went as soon as its result was known.
  EXPECT_TRUE(UninstallerFoldersLeft().empty());
  ExpectNoRestartDeletionInTheProfiles();
}

// A registered newer uninstaller is run only from a folder nobody but the system's trusted
// principals can change. Under Wine every folder is the user's: the program planted there never
// runs; the run ends with 107 and leaves the installation as it was, or with "-force" goes on over
// it without running it.
TEST_F(Replacement, ANewerRegisteredUninstallerInAFolderOthersCanChangeIsNotRun) {
  Install();
  const std::wstring folder = kRoot + L"\\Registered";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(Probe().c_str(), (folder + L"\\uninst.exe").c_str(), TRUE));
  SetEntryValue(L"Version", L"9.67-70");
  SetEntryValue(L"UninstallString", L"\"" + folder + L"\\uninst.exe\" \"exit:0\"");
  const auto tree = testing::FileTreeWithAttributes(kRoot);
  const std::string branch = UninstallBranch();
  const std::string refusal =
      "The following is a list of principals with unauthorized rename access:\n  " + DriveOwnerName() + "\n    " +
      Narrow(kRoot) + "\n    " + Narrow(folder) + "\nERROR: Uninstallation failed: The registered uninstaller \"" +
      Narrow(folder) + "\\uninst.exe\" is not run: its folder is insecure: Access control on existing parent "
      "directories allows unauthorized rename access.\n";

  const auto run = RunChild(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA", 60000);
  EXPECT_EQ(run.exitCode, 107u);
  EXPECT_EQ(run.output, Crlf(kBanner + VersionLine(false) + Uninstalling("9.67-70") + "Using existing uninstaller\n" +
                             refusal + kNote + kAborting));
  EXPECT_TRUE(Report().empty()) << "the registered uninstaller ran";
  EXPECT_EQ(testing::FileTreeWithAttributes(kRoot), tree);
  EXPECT_EQ(UninstallBranch(), branch);

  const auto forced = RunChild(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA -force", 60000);
  EXPECT_EQ(forced.exitCode, 0u) << forced.output;
  std::string warning = refusal;
  warning.replace(warning.find("ERROR: "), 7, "Warning: ");
  EXPECT_NE(forced.output.find(Crlf("Using existing uninstaller\n" + warning)), std::string::npos) << forced.output;
  EXPECT_TRUE(Report().empty()) << "the registered uninstaller ran";
  EXPECT_TRUE(forced.output.ends_with(Crlf(kCompleted))) << forced.output;
}

// An unquoted command with blanks would make CreateProcess try "C:\KestoE2E\Old.exe" first: the
// program the attacker put there never runs, and nothing is searched for.
TEST_F(Replacement, AnUnquotedRegisteredCommandRunsNothing) {
  Install();
  const std::wstring folder = kRoot + L"\\Old Kesto";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(Probe().c_str(), (folder + L"\\uninst.exe").c_str(), TRUE));
  ASSERT_TRUE(CopyFileW(Probe().c_str(), (kRoot + L"\\Old.exe").c_str(), TRUE));
  SetEntryValue(L"Version", L"9.67-70");
  const std::wstring command = folder + L"\\uninst.exe exit:0";
  SetEntryValue(L"UninstallString", command);
  const std::string branch = UninstallBranch();

  const auto run = RunChild(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA", 60000);
  EXPECT_EQ(run.exitCode, 107u);
  EXPECT_EQ(run.output,
            Crlf(kBanner + VersionLine(false) + Uninstalling("9.67-70") + "Using existing uninstaller\n" +
                 "ERROR: Uninstallation failed: The registered uninstaller's command does not begin with the quoted "
                 "full path of a program: " +
                 Narrow(command) + "\n" + kNote + kAborting));
  EXPECT_TRUE(Report().empty()) << "a program ran";
  EXPECT_EQ(UninstallBranch(), branch);
}

// Unattended, the elevated installer stops before it extracts anything: under Wine the maker's
// folder is the user's. An interactive user accepts that and then aborts at the file in use: the
// uninstaller puts back what it moved, and the old installation stays whole.
TEST_F(Replacement, AFileInUseAbortedByTheUserLeavesTheOldInstallationWhole) {
  Install();
  const auto tree = testing::FileTreeWithAttributes(kRoot);
  const std::string branch = UninstallBranch();
  HeldFile held(kDirectory + L"\\KestoCore.dll");
  ASSERT_TRUE(held.Held());
  // While it is held, the file's content cannot be read: the picture of that time.
  const auto heldTree = testing::FileTreeWithAttributes(kRoot);

  const auto unattended = RunChild(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA", 60000);
  EXPECT_EQ(unattended.exitCode, 107u);
  EXPECT_EQ(unattended.output, Crlf(kBanner + VersionLine(false) + Uninstalling("9.67-69") +
                                    "Extracting new uninstaller\n" + UninstallerFolderFindingLines() + "ERROR: " +
                                    kUninstallerFolderInsecure + "\n" + kNote + kAborting));
  EXPECT_EQ(testing::FileTreeWithAttributes(kRoot), heldTree);
  EXPECT_EQ(UninstallBranch(), branch);

  std::vector<std::string> problems;
  // Yes to the insecure folder, then Abort (IDCANCEL) in the question about the file in use.
  const auto run = RunAnswering(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA -interactive",
                                {kYes, IDCANCEL}, problems);
  held.Release();
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  EXPECT_EQ(run.exitCode, 107u);
  EXPECT_EQ(run.output, Crlf(kBanner + VersionLine(false) + Uninstalling("9.67-69") + "Extracting new uninstaller\n" +
                             UninstallerFolderPassedOver() + kStarted + kUninstallerBanner + kRemoving +
                             "Could not move C:\\KestoE2E\\Kesto\\KestoCore.dll (error 32)\n"
                             "The installer's answer: abort\nPutting the moved files back\nHalvern Kesto was restored.\n" +
                             WaitLine("0") +
                             "ERROR: Uninstaller failed to move all files to temporary location\n"
                             "Uninstallation reverted successfully\n" + kAborting));
  EXPECT_EQ(testing::FileTreeWithAttributes(kRoot), tree) << testing::Printable(testing::FileTreeWithAttributes(kRoot));
  EXPECT_EQ(UninstallBranch(), branch);
  EXPECT_TRUE(UninstallerFoldersLeft().empty());
}

TEST_F(Replacement, AFileInUseWithForceIsLeftForTheRestart) {
  Install();
  HeldFile held(kDirectory + L"\\KestoCore.dll");
  ASSERT_TRUE(held.Held());

  const auto run = RunChild(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA -force", 60000);
  held.Release();
  EXPECT_EQ(run.exitCode, 300u);
  EXPECT_EQ(run.output, Crlf(kBanner + VersionLine(false) + Uninstalling("9.67-69") + "Extracting new uninstaller\n" +
                             UninstallerFolderPassedOver() + kStarted + kUninstallerBanner + kRemoving +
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
  EXPECT_TRUE(UninstallerFoldersLeft().empty());
  ExpectNoRestartDeletionInTheProfiles();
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
            Crlf(kBanner + VersionLine(false) + Uninstalling("9.67-69") + "Extracting new uninstaller\n" +
                 UninstallerFolderPassedOver() + kStarted + kUninstallerBanner + kRemoving +
                 "Could not move C:\\KestoE2E\\Old\\KestoCore.dll (error 32)\n"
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

}  // namespace
}  // namespace kesto::e2e
