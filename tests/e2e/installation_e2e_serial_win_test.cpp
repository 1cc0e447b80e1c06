// Installations of the real KestoInstaller.exe under Wine: the installer lock between two
// installers, the event source it sets up, and the Event Log entries Wine prints on its "eventlog"
// debug channel. These runs change what the whole prefix shares (the lock file, the system
// directory, the event source's key), so they run alone.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/installer_run.h"

namespace kesto::e2e {
namespace {

const std::string kReplacementNotBuilt = NotBuilt("the replacement of an existing installation");
const std::string kStoppedAtReplacement = "\nERROR: Exception caught: " + kReplacementNotBuilt + "\n";
const std::string kInstallingSource = "Installing Halvern event source for Windows Event Log messages.\n";
const wchar_t kSourceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Halvern Installer";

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
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, KEY_WOW64_64KEY, 0);
}

// A run's output split into Wine's Event Log lines (the text of each entry as Wine prints it) and
// the installer's own output.
struct SplitOutput {
  std::string installer;
  std::vector<std::string> entries;  // "trace:" (information) or "err:" (error), then the text
};

SplitOutput Split(const std::string& output) {
  static const std::regex kEntry("^[0-9a-f]+:(trace|err):eventlog:ReportEventW L\"(.*)\"\r?$");
  static const std::regex kWineLine("^[0-9a-f]+:(trace|err|fixme|warn):.*\r?$");
  SplitOutput split;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    end = end == std::string::npos ? output.size() : end + 1;
    const std::string line = output.substr(start, end - start);
    const std::string bare = line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
    std::smatch match;
    if (std::regex_match(bare, match, kEntry)) {
      split.entries.push_back(match[1].str() + ":" + match[2].str());
    } else if (!std::regex_match(bare, kWineLine)) {
      split.installer += line;
    }
    start = end;
  }
  return split;
}

// An entry's text as Wine prints it: backslashes doubled, line ends as "\n".
std::string AsPrinted(std::string_view text) {
  std::string printed;
  for (const char c : text) {
    if (c == '\\') {
      printed += "\\\\";
    } else if (c == '\n') {
      printed += "\\n";
    } else {
      printed += c;
    }
  }
  return printed;
}

// Wine's "eventlog" channel in the installer's output for one block.
class EventLogChannel {
 public:
  EventLogChannel() { SetEnvironmentVariableW(L"WINEDEBUG", L"+eventlog"); }
  ~EventLogChannel() { SetEnvironmentVariableW(L"WINEDEBUG", L"-all"); }
  EventLogChannel(const EventLogChannel&) = delete;
  EventLogChannel& operator=(const EventLogChannel&) = delete;
};

std::wstring Installer() { return QuoteArgument(BuiltProgramPath(L"KestoInstaller.exe")); }

class Installation : public ::testing::Test {
 protected:
  void SetUp() override { RemoveEventSource(); }
  void TearDown() override { RemoveEventSource(); }
};

class InstallationRun : public Installation, public ::testing::WithParamInterface<E2eCase> {};

// Every installation of this build takes the lock, installs the event source (none is there yet)
// and stops at the replacement of an existing installation.
TEST_P(InstallationRun, OutputExitCodeAndBoxes) { CheckInstallerRun(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Runs, InstallationRun,
    ::testing::ValuesIn(std::vector<E2eCase>{
        {"Unattended", L"-installDir=C:\\K -acceptEULA -noRelaunch -exitZero -logDirPath=logs",
         kInstallingSource + kStoppedAtReplacement, 150},
        {"InteractiveWithoutDialog", L"-interactive -installDir=C:\\K -acceptEULA",
         kInstallingSource + kStoppedAtReplacement, 150, false,
         {ErrorBox("Exception caught: " + kReplacementNotBuilt)}},
        {"OldWindowsPassedOverByForce", L"-installDir=C:\\K -acceptEULA -force",
         "Warning: " + kVista + "\n" + kInstallingSource + kStoppedAtReplacement, 150, true},
    }),
    [](const ::testing::TestParamInfo<E2eCase>& info) { return std::string(info.param.name); });

TEST_F(Installation, RegistersTheEventSourceOnceAndReportsStartAndEnd) {
  const std::string prefix = kBanner + VersionLine(false);
  const std::wstring arguments = L" -installDir=C:\\K -acceptEULA -logDirPath=C:\\Logs\\Kesto";
  const std::string failure = "Exception caught: " + kReplacementNotBuilt;
  const std::vector<std::string> entries = {
      "trace:" + AsPrinted("Halvern Kesto-9.67-69 installation started.\n\nLog file directory:\nC:\\Logs\\Kesto"),
      "err:" + AsPrinted("Halvern Kesto-9.67-69 installation failed, exit code: 150.\nError:\n" + failure +
                         "\n\nFor more details, see log file in directory:\nC:\\Logs\\Kesto"),
  };
  EventLogChannel channel;

  const auto first = RunChild(Installer() + arguments, 60000);
  ASSERT_TRUE(first.started);
  EXPECT_EQ(first.exitCode, 150u);
  const SplitOutput firstSplit = Split(first.output);
  EXPECT_EQ(firstSplit.installer, Crlf(prefix + kInstallingSource + kStoppedAtReplacement));
  EXPECT_EQ(firstSplit.entries, entries);

  // The source: the program in the system directory, named by the key.
  EXPECT_TRUE(Exists(SystemProgram()));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
  wchar_t messageFile[MAX_PATH] = {};
  DWORD size = sizeof(messageFile) - sizeof(wchar_t);
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(messageFile), &size),
            ERROR_SUCCESS);
  EXPECT_TRUE(type == REG_EXPAND_SZ || type == REG_SZ);
  EXPECT_EQ(CompareStringOrdinal(messageFile, -1, SystemProgram().c_str(), -1, TRUE), CSTR_EQUAL);
  DWORD types = 0;
  size = sizeof(types);
  EXPECT_EQ(RegQueryValueExW(key, L"TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(types, 7u);
  RegCloseKey(key);

  // Registered already: nothing is extracted and nothing printed.
  const auto second = RunChild(Installer() + arguments, 60000);
  ASSERT_TRUE(second.started);
  EXPECT_EQ(second.exitCode, 150u);
  const SplitOutput secondSplit = Split(second.output);
  EXPECT_EQ(secondSplit.installer, Crlf(prefix + kStoppedAtReplacement));
  EXPECT_EQ(secondSplit.entries, entries);
  EXPECT_FALSE(Exists(LockFile()));
}

TEST_F(Installation, ExtractionWritesNoEventLogEntries) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring directory = std::wstring(temp) + L"KestoNoEntries-" + std::to_wstring(GetCurrentProcessId());
  EventLogChannel channel;
  const auto run = RunChild(Installer() + L" -extract=flat -acceptEULA -installDir=" + QuoteArgument(directory), 60000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(Split(run.output).entries.empty()) << run.output;
  EXPECT_EQ(run.output.find(":eventlog:"), std::string::npos);
  EXPECT_FALSE(Exists(SystemProgram()));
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

// One installer holds the lock while its error box is open. An unattended second one ends at once;
// an interactive one asks, waits with a dot per attempt, and goes on once the first has ended.
TEST_F(Installation, SecondInstallerWaitsOrEndsWhileTheLockIsHeld) {
  const std::string prefix = kBanner + VersionLine(false);
  const std::wstring interactive = L" -interactive -installDir=C:\\K -acceptEULA";
  testing::ChildResult unattended;
  testing::ChildResult waiting;
  std::vector<std::string> problems;
  bool holderBoxSeen = false;

  const auto holder = RunChild(
      Installer() + interactive,
      [&](DWORD holderPid) {
        const HWND holderBox = testing::WaitForProcessDialog(holderPid);
        if (holderBox == nullptr) {
          problems.push_back("the holder showed no box");
          return;
        }
        holderBoxSeen = true;
        if (!Exists(LockFile())) problems.push_back("no lock file while the holder runs");
        unattended = RunChild(Installer() + L" -installDir=C:\\K -acceptEULA", 30000);
        waiting = RunChild(
            Installer() + interactive,
            [&](DWORD waitingPid) {
              const HWND question = testing::WaitForProcessDialog(waitingPid);
              if (question == nullptr) {
                problems.push_back("the second installer did not ask");
              } else {
                const std::wstring text =
                    testing::WithLineFeeds(testing::WindowText(GetDlgItem(question, kMsgBoxTextId)));
                if (text != L"The installer cannot run while another Halvern installation is in progress.\nDo you "
                            L"wish to wait until the other installation completes?") {
                  problems.push_back("question text");
                }
                PostMessageW(question, WM_COMMAND, kYes, 0);
                testing::WaitUntilGone(question);
              }
              // Two more attempts, then the holder ends.
              Sleep(7000);
              PostMessageW(holderBox, WM_COMMAND, kOk, 0);
              testing::WaitUntilGone(holderBox);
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
  ASSERT_TRUE(holderBoxSeen);
  EXPECT_EQ(holder.exitCode, 150u);
  EXPECT_EQ(holder.output, Crlf(prefix + kInstallingSource + kStoppedAtReplacement));

  EXPECT_EQ(unattended.exitCode, 152u);
  EXPECT_EQ(unattended.output, Crlf(prefix + "\nAnother installation of Halvern software is currently in progress.\n"));

  EXPECT_EQ(waiting.exitCode, 150u);
  const std::regex waited(std::regex_replace(Crlf(prefix), std::regex(R"([.^$|()\[\]{}*+?\\-])"), R"(\$&)") +
                          R"(Waiting for another Halvern installation to complete\.\.+\r\n)" +
                          std::regex_replace(Crlf(kStoppedAtReplacement), std::regex(R"([.^$|()\[\]{}*+?\\-])"),
                                             R"(\$&)"));
  EXPECT_TRUE(std::regex_match(waiting.output, waited)) << waiting.output;
  EXPECT_FALSE(Exists(LockFile()));
}

}  // namespace
}  // namespace kesto::e2e
