// Installations of the real KestoInstaller.exe under Wine: the installer lock between installers
// and the event source it sets up. These runs change what the whole prefix shares (the lock file,
// the system directory, the event source's key), so they run alone. (The Event Log entries, which
// Wine prints on its own standard error, are checked by event_log_entries_test.sh.)
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e/event_source_key.h"
#include "e2e/installer_run.h"

namespace kesto::e2e {
namespace {

const std::string kNextNotBuilt = NotBuilt("securing the installation directory");
const std::string kStoppedAtNext = "\nERROR: Exception caught: " + kNextNotBuilt + "\n";
const std::string kInstallingSource = "Installing Halvern event source for Windows Event Log messages.\n";

std::wstring SystemProgram() {
  wchar_t directory[MAX_PATH];
  const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
  return std::wstring(directory, length) + L"\\HvEventSource.exe";
}

std::wstring LockFile() {
  wchar_t commonFiles[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, commonFiles);
  return std::wstring(commonFiles) + L"\\Halvern\\HalvernInstaller.lock";
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The prefix as before any installation: no event-source program, no event source.
void RemoveEventSource() {
  DeleteFileW(SystemProgram().c_str());
  RemoveSourceKey();
}

std::wstring Installer() { return QuoteArgument(BuiltProgramPath(L"KestoInstaller.exe")); }

class Installation : public ::testing::Test {
 protected:
  void SetUp() override { RemoveEventSource(); }
  void TearDown() override { RemoveEventSource(); }
};

class InstallationRun : public Installation, public ::testing::WithParamInterface<E2eCase> {};

// Every installation of this build takes the lock, installs the event source (none is there yet),
// finds no installation to replace and stops at the first step this build lacks.
TEST_P(InstallationRun, OutputExitCodeAndBoxes) { CheckInstallerRun(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Runs, InstallationRun,
    ::testing::ValuesIn(std::vector<E2eCase>{
        {"Unattended", L"-installDir=C:\\K -acceptEULA -noRelaunch -exitZero -logDirPath=logs",
         kInstallingSource + kStoppedAtNext, 150},
        {"InteractiveWithoutDialog", L"-interactive -installDir=C:\\K -acceptEULA",
         kInstallingSource + kStoppedAtNext, 150, false,
         {ErrorBox("Exception caught: " + kNextNotBuilt)}},
        {"OldWindowsPassedOverByForce", L"-installDir=C:\\K -acceptEULA -force",
         "Warning: " + kVista + "\n" + kInstallingSource + kStoppedAtNext, 150, true},
    }),
    [](const ::testing::TestParamInfo<E2eCase>& info) { return std::string(info.param.name); });

TEST_F(Installation, RegistersTheEventSourceOnce) {
  const std::string prefix = kBanner + VersionLine(false);
  const std::wstring arguments = L" -installDir=C:\\K -acceptEULA";

  const auto first = RunChild(Installer() + arguments, 60000);
  ASSERT_TRUE(first.started);
  EXPECT_EQ(first.exitCode, 150u);
  EXPECT_EQ(first.output, Crlf(prefix + kInstallingSource + kStoppedAtNext));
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
  EXPECT_EQ(second.exitCode, 150u);
  EXPECT_EQ(second.output, Crlf(prefix + kStoppedAtNext));
  EXPECT_FALSE(Exists(LockFile()));
}

// A registered installation of the same version line is to be removed first: this build ends there.
// Another version line's registration is not looked at.
TEST_F(Installation, RegisteredInstallationOfTheSameVersionLineIsToBeReplaced) {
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
    EXPECT_EQ(run.exitCode, 150u);
    EXPECT_EQ(run.output, Crlf(prefix + kStoppedAtNext));
  }
  RemoveEventSource();
  const Registered same = registerVersion(L"HalvernKesto-9.67", L"9.67-68");
  const auto run = RunChild(Installer() + arguments, 60000);
  EXPECT_EQ(run.exitCode, 150u);
  EXPECT_EQ(run.output,
            Crlf(prefix + "\nERROR: Exception caught: " + NotBuilt("the replacement of an existing installation") + "\n"));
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
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      DeleteFileW((directory + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(directory.c_str());
}

// One installer holds the lock while it asks whether to go on after its event source was refused
// (a key everyone may only read). An unattended second one ends at once; an interactive one waits
// silently, asks, waits with a dot per attempt, and goes on once the first has ended.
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
        waiting = RunChild(
            Installer() + interactive,
            [&](DWORD waitingPid) {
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
              // Two more attempts; then the holder gives up and its lock goes.
              Sleep(7000);
              RemoveSourceKey();
              PostMessageW(holderQuestion, WM_COMMAND, kNo, 0);
              const HWND own = testing::WaitForProcessDialog(waitingPid);
              if (own == nullptr) {
                problems.push_back("the second installer showed no error box");
              } else {
                PostMessageW(own, WM_COMMAND, kOk, 0);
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

  EXPECT_EQ(waiting.exitCode, 150u);
  const std::string waitingLine = "Waiting for another Halvern installation to complete.";
  const std::string expectedStart = Crlf(prefix) + waitingLine;
  const std::string expectedEnd = "\r\n" + Crlf(kStoppedAtNext);
  ASSERT_TRUE(waiting.output.starts_with(expectedStart) && waiting.output.ends_with(expectedEnd)) << waiting.output;
  const std::string dots = waiting.output.substr(
      expectedStart.size(), waiting.output.size() - expectedStart.size() - expectedEnd.size());
  EXPECT_GE(dots.size(), 1u) << waiting.output;
  EXPECT_EQ(dots.find_first_not_of('.'), std::string::npos) << waiting.output;
  EXPECT_FALSE(Exists(LockFile()));
}

}  // namespace
}  // namespace kesto::e2e
