// Installations of the real KestoInstaller.exe under Wine: the files, the uninstall entry and its
// journal, the security check of the directory (Wine reports its drive open to its own user, so a
// complete installation needs "-force"), the rollback of each step, the installer lock between
// installers and the event source. These runs change what the whole prefix shares (the lock file,
// the system directory, the Uninstall key, the event source's key), so they run alone. (The Event
// Log entries and the removal through Wine's own list are checked from Linux: *_test.sh.)
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/file_tree_win.h"
#include "common/virtual_desktop_win.h"
#include "common/pending_renames_win.h"
#include "common/wait_win.h"
#include "e2e/installation_state.h"

namespace kesto::e2e {
namespace {

// Each test starts and ends without the event source, the product's uninstall entry and the
// folders the tests install into.
class Installation : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    RemoveEventSource();
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str());
    RemoveTree(L"C:\\KestoE2E");
  }
  // What the runs leave for the next restart goes from the prefix's list again.
  testing::RealPendingRenamesKeeper pendingRenames;
};

// The check of the directory on Wine's drive: an installation without "-force" ends with 108 and
// leaves nothing behind (the event source stays: it is not part of the installation).
TEST_F(Installation, InsecureDriveEndsTheRunWith108AndLeavesNothing) {
  const std::wstring directory = L"C:\\KestoE2E\\Kesto";
  const std::string before = UninstallBranch();
  const auto run = RunChild(Installer() + L" -installDir=" + directory + L" -acceptEULA", 60000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 108u);
  EXPECT_EQ(run.output, Crlf(kBanner + VersionLine(false) + kInstallingSource + Refused(directory, L"C:\\KestoE2E")));
  EXPECT_FALSE(Exists(L"C:\\KestoE2E"));
  EXPECT_EQ(UninstallBranch(), before);
  EXPECT_FALSE(Exists(LockFile()));
}

// A complete installation into a new nested directory: every line, every file, every value of the
// uninstall entry with the journal in order. A second installation of the same version line finds
// the entry and is to replace it.
TEST_F(Installation, UnattendedInstallationIntoANewNestedDirectory) {
  const std::wstring directory = L"C:\\KestoE2E\\Apps\\Kesto";
  const std::wstring arguments = L" -installDir=" + directory + L" -acceptEULA -force";
  const auto run = RunChild(Installer() + arguments, 60000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0u);
  std::string extracting;
  for (const std::wstring& file : kProductFiles) extracting += "Extracting file \"" + Narrow(directory + L"\\" + file) + "\"\n";
  EXPECT_EQ(run.output, Crlf(kBanner + VersionLine(false) + kInstallingSource +
                             CheckLines(directory, L"C:\\KestoE2E") + "Warning: " + kInsecure +
                             "Creating directory \"C:\\KestoE2E\\Apps\\Kesto\"\nCreating directory "
                             "\"C:\\KestoE2E\\Apps\"\nCreating directory \"C:\\KestoE2E\"\n" +
                             ReadBackPassedOver() + extracting + "Registering uninstaller\nHalvern Kesto-9.67-69 installation completed.\n"));

  // The files are the product's, as the build staged them.
  std::map<std::wstring, std::string> staged;
  const auto stage = testing::FileTree(BuiltProgramPath(L"..\\product\\stage"));
  for (const std::wstring& file : kProductFiles) staged[file] = stage.at(file);
  EXPECT_EQ(testing::FileTree(directory), staged);

  std::wstring journal = L" \"-workDir=" + directory + L"\" \"-killProc=" + directory + L"\\Kesto.exe\"";
  for (const wchar_t* created : {L"C:\\KestoE2E", L"C:\\KestoE2E\\Apps", L"C:\\KestoE2E\\Apps\\Kesto"}) {
    journal += L" \"-delDir=" + std::wstring(created) + L"\"";
  }
  for (const std::wstring& file : kProductFiles) journal += L" \"-delFile=" + directory + L"\\" + file + L"\"";
  journal += L" \"-delRegKey=HKEY_LOCAL_MACHINE\\" + kUninstallKey + L"\"";
  EXPECT_EQ(UninstallEntry(), (std::map<std::wstring, std::wstring>{
                                  {L"DisplayName", L"Halvern Kesto-9.67-69 (remove only)"},
                                  {L"Publisher", L"Halvern Limited"},
                                  {L"DisplayIcon", directory + L"\\uninst.exe"},
                                  {L"UninstallString", L"\"" + directory + L"\\uninst.exe\" \"HalvernKesto-9.67\""},
                                  {L"UninstallParam", journal},
                                  {L"InstallDir", directory},
                                  {L"ProductName", L"Kesto"},
                                  {L"Version", L"9.67-69"},
                                  {L"DisplayVersion", L"9.67-69"},
                              }));
  EXPECT_FALSE(Exists(LockFile()));
}

// A journal longer than 1023 characters (a deep directory) goes into the hidden system file
// "UninstallParam"; the entry's value names the file.
TEST_F(Installation, LongJournalGoesToTheParameterFile) {
  std::wstring directory = L"C:\\KestoE2E";
  for (int i = 0; i < 4; ++i) directory += L"\\A-rather-long-folder-name-to-make-the-journal-long-" + std::to_wstring(i);
  const auto run = RunChild(Installer() + L" \"-installDir=" + directory + L"\" -acceptEULA -force", 60000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  const std::wstring paramFile = directory + L"\\UninstallParam";
  EXPECT_EQ(UninstallEntry()[L"UninstallParam"], L" \"-paramFile=" + paramFile + L"\"");
  const DWORD attributes = GetFileAttributesW(paramFile.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  const std::string content = testing::FileTree(directory).at(L"UninstallParam");
  ASSERT_GE(content.size(), 2u);
  EXPECT_EQ(content.substr(0, 2), "\xFF\xFE");
  const std::wstring text(reinterpret_cast<const wchar_t*>(content.data() + 2), (content.size() - 2) / 2);
  EXPECT_TRUE(text.starts_with(L" \"-workDir=" + directory + L"\"")) << Narrow(text);
  EXPECT_TRUE(text.ends_with(L" \"-delFile=" + paramFile + L"\"")) << Narrow(text);
  EXPECT_GT(text.size(), 1023u);
}

// An interactive installation whose questions the test answers in turn: Yes to the ones about
// Wine's drive and the access list read back from the new directory, No to the one about the
// failed registration.
testing::ChildResult InstallAnsweringYesThenNo(const std::wstring& arguments, std::vector<std::string>& problems) {
  return RunAnswering(Installer() + L" -interactive" + arguments, {kYes, kYes, kNo}, problems);
}

// A failure at a later step undoes the earlier ones: the file tree and the Uninstall branch are as
// before (a folder that existed keeps what it held). With "-noRollback" what was done stays.
TEST_F(Installation, FailuresRollBackWhatTheRunDid) {
  ASSERT_TRUE(CreateDirectoryW(L"C:\\KestoE2E", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"C:\\KestoE2E\\Existing", nullptr));
  {
    const HANDLE file = CreateFileW(L"C:\\KestoE2E\\Existing\\notes.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  // A folder where a product file goes.
  ASSERT_TRUE(CreateDirectoryW(L"C:\\KestoE2E\\Existing\\Kesto.exe", nullptr));
  const auto treeBefore = testing::FileTree(L"C:\\KestoE2E");
  const std::string registryBefore = UninstallBranch();

  // The directory step fails: a parent of the directory is a file.
  const auto directory =
      RunChild(Installer() + L" -installDir=C:\\KestoE2E\\Existing\\notes.txt\\Kesto -acceptEULA -force", 60000);
  EXPECT_EQ(directory.exitCode, 101u) << directory.output;
  EXPECT_EQ(testing::FileTree(L"C:\\KestoE2E"), treeBefore);
  EXPECT_EQ(UninstallBranch(), registryBefore);

  // The files step fails after the first files.
  const auto files = RunChild(Installer() + L" -installDir=C:\\KestoE2E\\Existing -acceptEULA -force", 60000);
  EXPECT_EQ(files.exitCode, 109u);
  EXPECT_NE(files.output.find("Rollback: "), std::string::npos) << files.output;
  EXPECT_EQ(testing::FileTree(L"C:\\KestoE2E"), treeBefore);
  EXPECT_EQ(UninstallBranch(), registryBefore);

  // The registration fails in a new nested directory: the directories go too.
  const LockedUninstallEntry locked;
  ASSERT_TRUE(locked.Ready());
  const std::string registryLocked = UninstallBranch();
  std::vector<std::string> problems;
  const auto registration = InstallAnsweringYesThenNo(L" -installDir=C:\\KestoE2E\\New\\Kesto -acceptEULA", problems);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  EXPECT_EQ(registration.exitCode, 113u);
  EXPECT_NE(registration.output.find("\r\nERROR: Registering uninstaller failed: "), std::string::npos)
      << registration.output;
  EXPECT_EQ(testing::FileTree(L"C:\\KestoE2E"), treeBefore);
  EXPECT_EQ(UninstallBranch(), registryLocked);

  // The same with "-noRollback": the directories and the files stay.
  problems.clear();
  const auto kept =
      InstallAnsweringYesThenNo(L" -installDir=C:\\KestoE2E\\New\\Kesto -acceptEULA -noRollback", problems);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  EXPECT_EQ(kept.exitCode, 113u);
  EXPECT_EQ(testing::FileTree(L"C:\\KestoE2E\\New\\Kesto").size(), kProductFiles.size());
}

TEST_F(Installation, RegistersTheEventSourceOnce) {
  const std::string prefix = kBanner + VersionLine(false);
  const std::wstring arguments = L" -installDir=C:\\K -acceptEULA";

  const auto first = RunChild(Installer() + arguments, 60000);
  ASSERT_TRUE(first.started);
  EXPECT_EQ(first.exitCode, 108u);
  EXPECT_EQ(first.output, Crlf(prefix + kInstallingSource + Refused(L"C:\\K", L"C:\\K")));
  // The source: the program in the native system directory, named by the key.
  EXPECT_TRUE(Exists(SystemProgram()));
  const Registration r = ReadRegistration();
  ASSERT_TRUE(r.exists);
  EXPECT_EQ(r.messageFileType, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(CompareStringOrdinal(r.messageFile.c_str(), -1, SystemProgram().c_str(), -1, TRUE), CSTR_EQUAL)
      << std::string(r.messageFile.begin(), r.messageFile.end());
  EXPECT_EQ(r.typesType, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(r.types, 7u);

  // Registered already: nothing is extracted and nothing printed.
  const auto second = RunChild(Installer() + arguments, 60000);
  ASSERT_TRUE(second.started);
  EXPECT_EQ(second.exitCode, 108u);
  EXPECT_EQ(second.output, Crlf(prefix + Refused(L"C:\\K", L"C:\\K")));
  EXPECT_FALSE(Exists(LockFile()));
}

// A registered installation of the same version line is removed first, by the payload's uninstaller
// when the registered one is not newer; a registration without its journal cannot be removed.
// Another version line's registration is not looked at.
TEST_F(Installation, RegisteredInstallationOfTheSameVersionLineIsRemovedFirst) {
  const wchar_t* const uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  struct Registered {
    std::wstring key;
    ~Registered() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0); }
  };
  const auto registerVersion = [&](const std::wstring& keyName, const std::wstring& version) {
    const std::wstring key = uninstall + keyName;
    const std::wstring command = L"\"C:\\K\\uninst.exe\" \"" + keyName + L"\"";
    EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"UninstallString", REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Version", REG_SZ, version.c_str(),
                              static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    return Registered{key};
  };
  const std::string prefix = kBanner + VersionLine(false) + kInstallingSource;
  const std::wstring arguments = L" -installDir=C:\\K -acceptEULA";
  {
    const Registered other = registerVersion(L"HalvernKesto-9.66", L"9.66-3");
    const auto run = RunChild(Installer() + arguments, 60000);
    EXPECT_EQ(run.exitCode, 108u);
    EXPECT_EQ(run.output, Crlf(prefix + Refused(L"C:\\K", L"C:\\K")));
  }
  RemoveEventSource();
  const Registered same = registerVersion(L"HalvernKesto-9.67", L"9.67-68");
  // Yes to the maker's folder, which is the user's under Wine; No to going on after the failure.
  std::vector<std::string> problems;
  const auto run = RunAnswering(Installer() + arguments + L" -interactive", {kYes, kNo}, problems);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  EXPECT_EQ(run.exitCode, 107u);
  EXPECT_EQ(run.output,
            Crlf(prefix + "Uninstalling the existing 9.67-68 installation\nExtracting new uninstaller\n" +
                 UninstallerFolderPassedOver() +
                 "Starting uninstaller\nHalvern Kesto 9.67-69 uninstaller (uninst.exe, 64-bit)\nThe uninstall entry "
                 "HalvernKesto-9.67 could not be read (error 2); nothing was removed.\n"
                 "Uninstaller wait completed, exit code 0x80000\nERROR: Uninstaller failed with "
                 "exit code 0x80000: Loading uninstallation information failed\nAborting...\n\n"));
}

TEST_F(Installation, ExtractionLeavesTheEventSourceAlone) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring directory = std::wstring(temp) + L"KestoNoEntries-" + std::to_wstring(GetCurrentProcessId());
  const auto run = RunChild(Installer() + L" -extract=flat -acceptEULA -installDir=" + QuoteArgument(directory), 60000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_FALSE(Exists(SystemProgram()));
  EXPECT_FALSE(ReadRegistration().exists);
  RemoveTree(directory);
}

// One installer holds the lock while it asks whether to go on after its event source was refused
// (a key everyone may only read). An unattended second one ends at once; an interactive one waits
// silently, asks, waits with a dot per attempt, and goes on once the first has ended (to the check
// of the directory, whose question the test answers No).
TEST_F(Installation, SecondInstallerWaitsOrEndsWhileTheLockIsHeld) {
  ASSERT_TRUE(CreateReadOnlySourceKey());
  const std::string prefix = kBanner + VersionLine(false);
  const std::wstring interactive = L" -interactive -installDir=C:\\K -acceptEULA";
  testing::ChildResult unattended;
  testing::ChildResult waiting;
  std::vector<std::string> problems;
  bool holderAsked = false;

  const auto holder = RunChild(
      Installer() + interactive,
      [&](DWORD holderPid) {
        const HWND holderQuestion = testing::WaitForProcessDialog(holderPid);
        if (holderQuestion == nullptr) {
          problems.push_back("the holder did not ask");
          return;
        }
        holderAsked = true;
        if (!Exists(LockFile())) problems.push_back("no lock file while the holder runs");
        unattended = RunChild(Installer() + L" -installDir=C:\\K -acceptEULA", 30000);
        waiting = testing::RunChildWatching(
            Installer() + interactive,
            [&](DWORD waitingPid, const testing::OutputSoFar& output) {
              const DWORD start = GetTickCount();
              const HWND question = testing::WaitForProcessDialog(waitingPid);
              if (question == nullptr) {
                problems.push_back("the second installer did not ask");
              } else {
                // Asked at the second attempt, one wait of 3 seconds after the first.
                if (GetTickCount() - start < 2500) problems.push_back("asked before the second attempt");
                const std::wstring text =
                    testing::WithLineFeeds(testing::WindowText(GetDlgItem(question, kMsgBoxTextId)));
                if (text != L"The installer cannot run while another Halvern installation is in progress.\nDo you "
                            L"wish to wait until the other installation completes?") {
                  problems.push_back("question text");
                }
                PostMessageW(question, WM_COMMAND, kYes, 0);
                testing::WaitUntilGone(question);
              }
              // Two more attempts (a dot each after the waiting line's own); then the holder gives
              // up and its lock goes.
              if (!testing::WaitFor(
                      [&] {
                        return output().find("Waiting for another Halvern installation to complete...") !=
                               std::string::npos;
                      },
                      30000, 50)) {
                problems.push_back("no two more attempts within 30 s: " + output());
              }
              RemoveSourceKey();
              PostMessageW(holderQuestion, WM_COMMAND, kNo, 0);
              // With the lock it goes on, to the check of the directory, and asks about Wine's drive.
              const HWND own = testing::WaitForProcessDialog(waitingPid);
              if (own == nullptr) {
                problems.push_back("the second installer did not ask about the directory");
              } else {
                PostMessageW(own, WM_COMMAND, kNo, 0);
              }
            },
            60000);
      },
      90000);

  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  ASSERT_TRUE(holderAsked);
  EXPECT_EQ(holder.exitCode, 117u);
  EXPECT_TRUE(holder.output.ends_with(
      Crlf("ERROR: Error registering event source.\nError code 0x00000005 received.\nAborting...\n\n")))
      << holder.output;

  EXPECT_EQ(unattended.exitCode, 152u);
  EXPECT_EQ(unattended.output, Crlf(prefix + "\nAnother installation of Halvern software is currently in progress.\n"));

  EXPECT_EQ(waiting.exitCode, 108u);
  const std::string waitingLine = "Waiting for another Halvern installation to complete.";
  const std::string expectedStart = Crlf(prefix) + waitingLine;
  const std::string expectedEnd = "\r\n" + Crlf(Refused(L"C:\\K", L"C:\\K", true));
  ASSERT_TRUE(waiting.output.starts_with(expectedStart) && waiting.output.ends_with(expectedEnd)) << waiting.output;
  const std::string dots = waiting.output.substr(
      expectedStart.size(), waiting.output.size() - expectedStart.size() - expectedEnd.size());
  EXPECT_GE(dots.size(), 1u) << waiting.output;
  EXPECT_EQ(dots.find_first_not_of('.'), std::string::npos) << waiting.output;
  EXPECT_FALSE(Exists(LockFile()));
}

// A user's installation: no options, the dialog, the license accepted, a directory typed in,
// "Install", Yes to the question about Wine's drive, the completion box confirmed. Driven by
// interactive_install.exe inside a virtual desktop, which also photographs the windows into the
// screenshots folder. The product is installed as by an unattended run.
TEST_F(Installation, InteractiveInstallationThroughTheDialog) {
  const std::wstring directory = L"C:\\KestoE2E\\Dialog\\Kesto";
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring resultFile = std::wstring(temp) + L"KestoInteractive-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  DeleteFileW(resultFile.c_str());
  const std::optional<DWORD> driver = testing::RunInVirtualDesktop(
      BuiltProgramPath(L"interactive_install.exe"),
      QuoteArgument(testing::ScreenshotFolder()) + L" " + QuoteArgument(directory) + L" " + QuoteArgument(resultFile),
      180000);
  ASSERT_TRUE(driver.has_value()) << "interactive_install was not seen ending";
  std::string result;
  if (FILE* file = _wfopen(resultFile.c_str(), L"rb")) {
    char buffer[4096];
    for (std::size_t read; (read = fread(buffer, 1, sizeof(buffer), file)) > 0;) result.append(buffer, read);
    fclose(file);
  }
  DeleteFileW(resultFile.c_str());
  EXPECT_EQ(*driver, 0u) << result;
  const std::size_t firstLine = result.find('\n');
  ASSERT_NE(firstLine, std::string::npos) << "no result";
  EXPECT_EQ(result.substr(0, firstLine), "0");
  const std::string output = result.substr(firstLine + 1);
  EXPECT_EQ(output.find("problem: "), std::string::npos) << output;

  std::string extracting;
  for (const std::wstring& file : kProductFiles) extracting += "Extracting file \"" + Narrow(directory + L"\\" + file) + "\"\n";
  // The dialog's check prints its findings; the installation's own check passes over the one the
  // user accepted with a warning.
  const std::string checkLines = CheckLines(directory, L"C:\\KestoE2E");
  EXPECT_EQ(output, Crlf(kBanner + VersionLine(false) + kDialogHint + checkLines + kInstallingSource + checkLines +
                         "Warning: " + kInsecure +
                         "Creating directory \"C:\\KestoE2E\\Dialog\\Kesto\"\nCreating directory "
                         "\"C:\\KestoE2E\\Dialog\"\nCreating directory \"C:\\KestoE2E\"\n" +
                         ReadBackPassedOver() + extracting + "Registering uninstaller\nHalvern Kesto-9.67-69 installation completed.\n"));
  const auto entry = UninstallEntry();
  EXPECT_EQ(entry.count(L"InstallDir") ? entry.at(L"InstallDir") : L"", directory);
  EXPECT_EQ(testing::FileTree(directory).size(), kProductFiles.size());
}

}  // namespace
}  // namespace kesto::e2e
