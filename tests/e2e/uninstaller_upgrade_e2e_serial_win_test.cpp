// The product's uninstaller in an upgrade run, as a newer installer starts it: the test plays the
// installer (the inherited objects, the answers to the questions about files that cannot be moved,
// the result) over an installation it makes itself under an uninstall entry of its own. The
// pending-rename list of the prefix, to which the uninstaller adds what goes at the next restart,
// is put back afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "common/file_tree_win.h"
#include "common/pending_renames_win.h"
#include "common/sandbox_win.h"
#include "common/upgrade_uninstaller_driver_win.h"
#include "e2e/installation_state.h"
#include "support/scoped_handle_win.h"

namespace kesto {
namespace {

using testing::BuiltProgramPath;
using testing::FileTree;
using testing::FileTreeWithAttributes;
using testing::MoveQuestion;
using testing::QuoteArgument;
using testing::UpgradeRunResult;
using testing::UpgradeUninstallerDriver;

const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// In the order of the journal: the held file comes after three that are moved before it.
const std::vector<std::wstring> kFiles = {L"uninst.exe", L"KestoDefaults.ini", L"Kesto.exe", L"KestoCore.dll",
                                          L"ViDada32.exe"};

std::wstring Entry(const wchar_t* parameter, const std::wstring& value) {
  return L" \"-" + std::wstring(parameter) + value + L"\"";
}

// The answerer of runs that must not ask anything.
UpgradeUninstallerDriver::Answerer NoQuestions() {
  return [](const MoveQuestion& question, std::size_t) -> std::optional<std::uint32_t> {
    ADD_FAILURE() << "unexpected question about " << e2e::Narrow(question.path);
    return 2;
  };
}

// hold_file: a program that keeps a file open without sharing until it is ended. It is waited for
// by its word on standard output, not by trying the file: an open for the check could make its own
// open fail.
class FileHolder {
 public:
  explicit FileHolder(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    UniqueHandle read;
    UniqueHandle write;
    if (!CreatePipe(read.Put(), write.Put(), &inherit, 0)) return;
    SetHandleInformation(read.Get(), HANDLE_FLAG_INHERIT, 0);
    std::wstring command = QuoteArgument(BuiltProgramPath(L"hold_file.exe")) + L" " + QuoteArgument(path) + L" 120";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write.Get();
    startup.hStdError = write.Get();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, m_process.Put())) {
      return;
    }
    write.Reset();
    std::string said;
    char buffer[256];
    DWORD got = 0;
    while (said.find('\n') == std::string::npos && ReadFile(read.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
      said.append(buffer, got);
    }
  }
  ~FileHolder() { End(); }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  static bool Holding(const std::wstring& path) {
    const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    return !file && GetLastError() == ERROR_SHARING_VIOLATION;
  }
  void End() {
    if (!m_process) return;
    TerminateProcess(m_process.Process(), 0);
    WaitForSingleObject(m_process.Process(), 10000);
    m_process.Reset();
  }

 private:
  UniqueProcessInformation m_process;
};

class UninstallerUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver.Ready());
    keyName = L"HalvernKestoUpgradeTest-" + std::to_wstring(GetCurrentProcessId());
    install = dir.Join(L"Kesto");
    ASSERT_TRUE(CreateDirectoryW(install.c_str(), nullptr));
    for (const std::wstring& name : kFiles) {
      ASSERT_TRUE(CopyFileW(BuiltProgramPath((L"..\\product\\stage\\" + name).c_str()).c_str(),
                            (install + L"\\" + name).c_str(), FALSE))
          << e2e::Narrow(name);
    }
    // Put back with its attributes, deleted in spite of them.
    ASSERT_TRUE(SetFileAttributesW((install + L"\\KestoDefaults.ini").c_str(), FILE_ATTRIBUTE_READONLY));
    // The new uninstaller, as the installer extracts it from its payload.
    newUninstaller = extracted.Join(L"uninst.exe");
    ASSERT_TRUE(
        CopyFileW(BuiltProgramPath(L"..\\product\\stage\\uninst.exe").c_str(), newUninstaller.c_str(), FALSE));
    const std::wstring journal = Journal();
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, (kUninstall + keyName).c_str(), L"UninstallParam", REG_SZ,
                              journal.c_str(), static_cast<DWORD>((journal.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    treeBefore = FileTreeWithAttributes(dir.Path());
    branchBefore = e2e::UninstallBranch();
    pendingBefore = testing::PendingEntriesOf(testing::ReadRealPendingRenames());
  }
  void TearDown() override {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kUninstall + keyName).c_str());
    SetFileAttributesW((install + L"\\KestoDefaults.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  std::wstring Journal() const {
    std::wstring journal = Entry(L"workDir=", install) + Entry(L"killProc=", install + L"\\Kesto.exe") +
                           Entry(L"delDir=", install);
    for (const std::wstring& name : kFiles) journal += Entry(L"delFile=", install + L"\\" + name);
    return journal + Entry(L"delRegKey=HKEY_LOCAL_MACHINE\\", kUninstall + keyName);
  }
  std::wstring Command(const std::wstring& options, const std::wstring& program = {}) const {
    return QuoteArgument(program.empty() ? newUninstaller : program) + L" \"" + keyName + L"\"" + options;
  }
  bool EntryExists() const { return e2e::MachineKeyExists(kUninstall + keyName); }
  // The entries the run added to the pending-rename list.
  std::vector<std::wstring> AddedPendingEntries() const {
    std::vector<std::wstring> now = testing::PendingEntriesOf(testing::ReadRealPendingRenames());
    if (now.size() < pendingBefore.size()) return {L"(the list shrank)"};
    now.erase(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(pendingBefore.size()));
    return now;
  }
  // The installation, everything beside it and its entry are as they were before the run.
  void ExpectRestored(const UpgradeRunResult& run) const {
    EXPECT_EQ(FileTreeWithAttributes(dir.Path()), treeBefore)
        << testing::Printable(FileTreeWithAttributes(dir.Path())) << run.child.output;
    EXPECT_EQ(e2e::UninstallBranch(), branchBefore);
    EXPECT_TRUE(AddedPendingEntries().empty());
  }
  std::wstring Held() const { return install + L"\\KestoCore.dll"; }
  std::string Output(const std::string& lines) const {
    return "Halvern Kesto 9.67-69 uninstaller (uninst.exe, 64-bit)\r\nRemoving Halvern Kesto (" +
           e2e::Narrow(keyName) + ") for a new installation\r\n" + lines;
  }
  // Outside the user's folders: the uninstaller never leaves anything for the restart in them.
  testing::ScratchDir dir{testing::ScratchPlace::kOutsideUserFolders};
  testing::ScratchDir extracted;
  testing::RealPendingRenamesKeeper pendingRenames;
  UpgradeUninstallerDriver driver;
  std::wstring keyName;
  std::wstring install;
  std::wstring newUninstaller;
  std::map<std::wstring, testing::FileTreeEntry> treeBefore;
  std::string branchBefore;
  std::vector<std::wstring> pendingBefore;
};

// Nothing in use: every file, the directory and the entry go, nothing waits for a restart, and the
// folder the files went through is gone too. The options that pass on the installer's own options
// are accepted and change nothing.
class UninstallerUpgradeClean : public UninstallerUpgrade, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(UninstallerUpgradeClean, RemovesEverything) {
  const UpgradeRunResult run = driver.Run(Command(GetParam() + driver.Options()), NoQuestions());
  ASSERT_TRUE(run.child.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_FALSE(run.fromResultBlock);
  EXPECT_EQ(run.result, 0u) << run.child.output;
  EXPECT_EQ(run.child.output, Output("Removed 5 files and 1 directories.\r\nHalvern Kesto was removed.\r\n"));
  EXPECT_TRUE(FileTree(dir.Path()).empty()) << testing::Printable(FileTreeWithAttributes(dir.Path()));
  EXPECT_FALSE(EntryExists());
  EXPECT_TRUE(AddedPendingEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(Options, UninstallerUpgradeClean,
                         ::testing::Values(L"", L" -usingLogUtility -usingHvUpdateLauncher"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           return std::string(info.param[0] == L'\0' ? "Plain" : "WithInstallerOptions");
                         });

// The installation's own uninstaller moves its own running file out as well; only that file (and
// the folder that holds it) may wait for the restart, and that asks for no restart.
TEST_F(UninstallerUpgrade, InstalledUninstallerRemovesItsOwnFile) {
  const UpgradeRunResult run = driver.Run(Command(driver.Options(), install + L"\\uninst.exe"), NoQuestions());
  ASSERT_TRUE(run.child.started);
  EXPECT_EQ(run.result, 0u) << run.child.output;
  EXPECT_FALSE(EntryExists());
  const auto left = FileTree(dir.Path());
  EXPECT_EQ(left.count(L"Kesto\\"), 0u) << testing::Printable(FileTreeWithAttributes(dir.Path()));
  // What is left: at most the folder beside the installation with the program's file, both deleted
  // at the restart.
  const std::vector<std::wstring> added = AddedPendingEntries();
  for (const auto& [path, content] : left) {
    const std::wstring full = dir.Join(path.ends_with(L"\\") ? path.substr(0, path.size() - 1) : path);
    EXPECT_TRUE(path.starts_with(L"Kesto.~upgrade-")) << e2e::Narrow(path);
    bool scheduled = false;
    for (std::size_t i = 0; i + 1 < added.size(); i += 2) scheduled |= added[i].ends_with(full) && added[i + 1].empty();
    EXPECT_TRUE(scheduled) << e2e::Narrow(full);
  }
}

// A file held without sharing is put to the installer; its answer "abort" (and an answer that is
// none of the three) puts back what was moved: the installation byte for byte with its attributes,
// the entry, nothing beside it, and a result that is no failure.
TEST_F(UninstallerUpgrade, AbortPutsEverythingBack) {
  for (const std::uint32_t answer : {2u, 7u}) {
    SCOPED_TRACE(answer);
    FileHolder holder(Held());
    ASSERT_TRUE(FileHolder::Holding(Held()));
    const UpgradeRunResult run = driver.Run(
        Command(driver.Options()),
        [answer](const MoveQuestion&, std::size_t) -> std::optional<std::uint32_t> { return answer; });
    ASSERT_TRUE(run.child.started);
    EXPECT_FALSE(run.timedOut);
    ASSERT_EQ(run.questions.size(), 1u) << run.child.output;
    EXPECT_EQ(run.questions[0].error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(run.questions[0].path, Held());
    EXPECT_LE(run.result, 0xFFFFu) << run.child.output;
    EXPECT_EQ(run.result, 0u);
    EXPECT_NE(run.child.output.find("Halvern Kesto was restored.\r\n"), std::string::npos) << run.child.output;
    holder.End();
    ExpectRestored(run);
  }
}

// Two files in use, one question each: the second waits for its own answer (abort, given late),
// not the first one's (leave it) still in the block. The abort puts back what was moved; the file
// that was left never moved.
TEST_F(UninstallerUpgrade, EachQuestionWaitsForItsOwnAnswer) {
  const std::wstring second = install + L"\\ViDada32.exe";
  FileHolder holder(Held());
  FileHolder secondHolder(second);
  ASSERT_TRUE(FileHolder::Holding(Held()));
  ASSERT_TRUE(FileHolder::Holding(second));
  const UpgradeRunResult run = driver.Run(
      Command(driver.Options()), [](const MoveQuestion&, std::size_t index) -> std::optional<std::uint32_t> {
        if (index == 0) return 0;
        // Deliberately late: the test is about an answer that comes after the uninstaller started
        // waiting. The outcome does not depend on the length of the delay, only on its being late.
        Sleep(500);
        return 2;
      });
  ASSERT_TRUE(run.child.started);
  ASSERT_EQ(run.questions.size(), 2u) << run.child.output;
  EXPECT_EQ(run.questions[0].path, Held());
  EXPECT_EQ(run.questions[1].path, second);
  EXPECT_EQ(run.result, 0u) << run.child.output;
  holder.End();
  secondHolder.End();
  ExpectRestored(run);
}

// A file that cannot go back (another file took its place meanwhile) is neither overwritten nor
// lost: it stays in the folder beside the installation, everything else goes back, the entry stays,
// and the result is a failure.
TEST_F(UninstallerUpgrade, FileThatCannotGoBackIsKeptAndFails) {
  const std::string original = testing::ReadTestFile(install + L"\\Kesto.exe");
  FileHolder holder(Held());
  ASSERT_TRUE(FileHolder::Holding(Held()));
  const UpgradeRunResult run =
      driver.Run(Command(driver.Options()), [this](const MoveQuestion&, std::size_t) -> std::optional<std::uint32_t> {
        EXPECT_TRUE(testing::WriteTestFile(install + L"\\Kesto.exe", "written meanwhile"));
        return 2;
      });
  ASSERT_TRUE(run.child.started);
  EXPECT_EQ(run.result, 0x100000u) << run.child.output;
  holder.End();
  std::map<std::wstring, testing::FileTreeEntry> expected = treeBefore;
  expected[L"Kesto\\Kesto.exe"].content = "written meanwhile";
  std::map<std::wstring, testing::FileTreeEntry> left = FileTreeWithAttributes(dir.Path());
  // The folder beside the installation with the file that did not go back, under its number.
  std::wstring folder;
  for (const auto& [path, entry] : left) {
    if (path.starts_with(L"Kesto.~upgrade-") && path.ends_with(L"\\")) folder = path;
  }
  ASSERT_FALSE(folder.empty()) << testing::Printable(left);
  EXPECT_TRUE(left.at(folder).attributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(left.at(folder + L"3").content, original);
  left.erase(folder);
  left.erase(folder + L"3");
  EXPECT_EQ(left, expected) << testing::Printable(left);
  EXPECT_EQ(e2e::UninstallBranch(), branchBefore);
  e2e::RemoveTree(dir.Join(folder.substr(0, folder.size() - 1)));
}

// A path longer than the query block holds (a file deep in the installation, named in the
// journal in the long form "\\?\...") arrives cut to its first 2043 characters, with its terminating
// 0 within the block.
TEST_F(UninstallerUpgrade, LongPathIsCutToTheQueryBlock) {
  const std::wstring longInstall = L"\\\\?\\" + install;
  std::wstring deep = longInstall;
  for (int i = 0; i < 12; ++i) {
    deep += L"\\" + std::wstring(240, static_cast<wchar_t>(L'a' + i));
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
  }
  const std::wstring longPath = deep + L"\\held.dat";
  ASSERT_TRUE(testing::WriteTestFile(longPath, "deep"));
  ASSERT_GT(longPath.size(), 2043u);
  std::wstring journal = Entry(L"workDir=", longInstall);
  for (const std::wstring& name : kFiles) journal += Entry(L"delFile=", longInstall + L"\\" + name);
  journal += Entry(L"delFile=", longPath);
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, (kUninstall + keyName).c_str(), L"UninstallParam", REG_SZ,
                            journal.c_str(), static_cast<DWORD>((journal.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  const auto treeWithDeepFile = FileTreeWithAttributes(dir.Path());
  branchBefore = e2e::UninstallBranch();
  FileHolder holder(longPath);
  ASSERT_TRUE(FileHolder::Holding(longPath));
  const UpgradeRunResult run = driver.Run(
      Command(driver.Options()), [](const MoveQuestion&, std::size_t) -> std::optional<std::uint32_t> { return 2; });
  ASSERT_TRUE(run.child.started);
  ASSERT_EQ(run.questions.size(), 1u) << run.child.output;
  EXPECT_EQ(run.questions[0].error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(run.questions[0].path, longPath.substr(0, 2043));
  EXPECT_EQ(run.result, 0u) << run.child.output;
  holder.End();
  EXPECT_EQ(FileTreeWithAttributes(dir.Path()), treeWithDeepFile);
  EXPECT_EQ(e2e::UninstallBranch(), branchBefore);
  e2e::RemoveTree(longInstall + L"\\" + std::wstring(240, L'a'));
}

// While files wait in the hidden folder beside the installation (here: while the uninstaller asks
// about a file in use), nobody can rename that folder away or put another in its place: it is
// held open without delete sharing.
TEST_F(UninstallerUpgrade, TheFolderTheFilesWaitInIsHeld) {
  FileHolder holder(Held());
  ASSERT_TRUE(FileHolder::Holding(Held()));
  std::vector<std::wstring> folders;
  DWORD renameError = 0;
  const UpgradeRunResult run = driver.Run(
      Command(driver.Options()), [&](const MoveQuestion&, std::size_t) -> std::optional<std::uint32_t> {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((install + L".~upgrade-*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
          do {
            folders.push_back(dir.Join(found.cFileName));
          } while (FindNextFileW(search, &found));
          FindClose(search);
        }
        if (folders.size() == 1) {
          renameError = MoveFileW(folders[0].c_str(), (folders[0] + L"-away").c_str()) ? 0 : GetLastError();
        }
        return 2;
      });
  ASSERT_TRUE(run.child.started);
  ASSERT_EQ(folders.size(), 1u) << run.child.output;
  EXPECT_EQ(renameError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(run.result, 0u) << run.child.output;
  holder.End();
  ExpectRestored(run);
}

// The installer that ends while the uninstaller waits for its answer leaves the query mutex
// abandoned: the uninstaller takes that as abort.
TEST_F(UninstallerUpgrade, InstallerGoneWhileAskingIsAbort) {
  FileHolder holder(Held());
  ASSERT_TRUE(FileHolder::Holding(Held()));
  const UpgradeRunResult run =
      driver.Run(Command(driver.Options()), [this](const MoveQuestion&, std::size_t) -> std::optional<std::uint32_t> {
        driver.AbandonQueryMutex();
        return std::nullopt;
      });
  ASSERT_TRUE(run.child.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.questions.size(), 1u);
  EXPECT_EQ(run.result, 0u) << run.child.output;
  EXPECT_NE(run.child.output.find("The installer has ended\r\n"), std::string::npos) << run.child.output;
  holder.End();
  ExpectRestored(run);
}

// "Leave it": the held file stays and goes at the restart with its directory (after it); the rest
// and the entry go; the result asks for a restart when the installation is in place. Through the
// second process of "-testHandOff" the same result arrives in the result block with the done event,
// after the exit code 1 (the tests' build of the uninstaller, which alone knows that switch).
class UninstallerUpgradeIgnore : public UninstallerUpgrade, public ::testing::WithParamInterface<bool> {};

TEST_P(UninstallerUpgradeIgnore, IgnoredFileStaysUntilTheRestart) {
  const bool handOff = GetParam();
  const std::string heldContent = testing::ReadTestFile(Held());
  FileHolder holder(Held());
  ASSERT_TRUE(FileHolder::Holding(Held()));
  if (handOff) {
    ASSERT_TRUE(CopyFileW(BuiltProgramPath(L"uninst_testable.exe").c_str(), newUninstaller.c_str(), FALSE));
  }
  const UpgradeRunResult run =
      driver.Run(Command(driver.Options() + (handOff ? L" -testHandOff" : L"")),
                 [](const MoveQuestion&, std::size_t) -> std::optional<std::uint32_t> { return 0; });
  ASSERT_TRUE(run.child.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.fromResultBlock, handOff);
  EXPECT_EQ(run.child.exitCode, handOff ? 1u : 2u) << run.child.output;
  EXPECT_EQ(driver.DoneSignalled(), handOff);
  EXPECT_EQ(run.result, 2u) << run.child.output;
  ASSERT_EQ(run.questions.size(), 1u);
  EXPECT_EQ(run.questions[0].path, Held());
  holder.End();
  EXPECT_EQ(FileTree(dir.Path()),
            (std::map<std::wstring, std::string>{{L"Kesto\\", ""}, {L"Kesto\\KestoCore.dll", heldContent}}));
  EXPECT_FALSE(EntryExists());
  const std::vector<std::wstring> added = AddedPendingEntries();
  ASSERT_EQ(added.size(), 4u) << run.child.output;
  EXPECT_TRUE(added[0].ends_with(Held()));
  EXPECT_EQ(added[1], L"");
  EXPECT_TRUE(added[2].ends_with(install));
  EXPECT_EQ(added[3], L"");
}

INSTANTIATE_TEST_SUITE_P(Routes, UninstallerUpgradeIgnore, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "HandedOff" : "ExitCode");
                         });

// "Try again" after the holder ended: the second attempt moves the file, and the upgrade completes.
TEST_F(UninstallerUpgrade, RetryAfterTheHolderEnded) {
  FileHolder holder(Held());
  ASSERT_TRUE(FileHolder::Holding(Held()));
  const UpgradeRunResult run =
      driver.Run(Command(driver.Options()), [&](const MoveQuestion&, std::size_t index) -> std::optional<std::uint32_t> {
        if (index > 0) return 2;
        holder.End();
        return 1;
      });
  ASSERT_TRUE(run.child.started);
  EXPECT_EQ(run.questions.size(), 1u) << run.child.output;
  EXPECT_EQ(run.result, 0u) << run.child.output;
  EXPECT_TRUE(FileTree(dir.Path()).empty()) << testing::Printable(FileTreeWithAttributes(dir.Path()));
  EXPECT_FALSE(EntryExists());
  EXPECT_TRUE(AddedPendingEntries().empty());
}

// A command line that is not an upgrade run's is a usage error, an entry without a journal a
// loading failure; neither changes anything.
TEST_F(UninstallerUpgrade, RefusedRunsChangeNothing) {
  const std::wstring options = driver.Options();
  auto replaced = [&](const std::wstring& from, const std::wstring& to) {
    std::wstring text = options;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::wstring::npos);
    if (at != std::wstring::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::wstring command;
    std::uint32_t result;
  };
  const Case cases[] = {
      {"unknown option", Command(options + L" -bogus"), 0x40000},
      {"other mode", Command(replaced(L"-mode=upgrade", L"-mode=remove")), 0x40000},
      {"no -moveQuery", Command(options.substr(0, options.find(L" -moveQuery="))), 0x40000},
      {"three query handles", Command(options.substr(0, options.find_last_of(L','))), 0x40000},
      {"malformed -done", Command(replaced(L"-done=", L"-done=XY")), 0x40000},
      {"no key name", QuoteArgument(newUninstaller) + options, 0x40000},
      {"no entry", QuoteArgument(newUninstaller) + L" \"HalvernKestoNoSuchEntry\"" + options, 0x80000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UpgradeRunResult run = driver.Run(c.command, NoQuestions());
    ASSERT_TRUE(run.child.started);
    EXPECT_EQ(run.result, c.result) << run.child.output;
    ExpectRestored(run);
  }
}

// An installation of the real installer, with its own journal (in the entry, or for a deep
// directory in the hidden system parameter file inside the directory, which is moved out too):
// everything it wrote goes, the directories it created included, and nothing waits for a restart.
class UninstallerUpgradeOfInstallation : public ::testing::TestWithParam<const wchar_t*> {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    e2e::RemoveEventSource();
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, e2e::kUninstallKey.c_str());
    e2e::RemoveTree(L"C:\\KestoUpgradeE2E");
  }
};

TEST_P(UninstallerUpgradeOfInstallation, RemovesWhatTheInstallationWrote) {
  const std::wstring directory = std::wstring(L"C:\\KestoUpgradeE2E") + GetParam();
  const auto install = testing::RunChild(e2e::Installer() + L" \"-installDir=" + directory + L"\" -acceptEULA -force");
  ASSERT_EQ(install.exitCode, 0u) << install.output;
  const bool inParamFile = e2e::UninstallEntry()[L"UninstallParam"].starts_with(L" \"-paramFile=");
  EXPECT_EQ(inParamFile, std::wstring(GetParam()) != L"\\Kesto");
  testing::ScratchDir extracted;
  const std::wstring uninstaller = extracted.Join(L"uninst.exe");
  ASSERT_TRUE(CopyFileW(BuiltProgramPath(L"..\\product\\stage\\uninst.exe").c_str(), uninstaller.c_str(), FALSE));
  testing::RealPendingRenamesKeeper pendingRenames;
  const testing::RawPendingRenames pendingBefore = testing::ReadRealPendingRenames();
  UpgradeUninstallerDriver driver;
  ASSERT_TRUE(driver.Ready());
  const UpgradeRunResult run =
      driver.Run(QuoteArgument(uninstaller) + L" \"HalvernKesto-9.67\"" + driver.Options(), NoQuestions());
  ASSERT_TRUE(run.child.started);
  EXPECT_EQ(run.result, 0u) << run.child.output;
  EXPECT_TRUE(run.questions.empty());
  EXPECT_FALSE(e2e::Exists(L"C:\\KestoUpgradeE2E")) << run.child.output;
  EXPECT_TRUE(e2e::UninstallEntry().empty());
  EXPECT_EQ(testing::ReadRealPendingRenames(), pendingBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Journals, UninstallerUpgradeOfInstallation,
    ::testing::Values(L"\\Kesto",
                      L"\\A-rather-long-folder-name-to-make-the-journal-long-0\\A-rather-long-folder-name-to-make-"
                      L"the-journal-long-1\\A-rather-long-folder-name-to-make-the-journal-long-2\\A-rather-long-"
                      L"folder-name-to-make-the-journal-long-3"),
    [](const ::testing::TestParamInfo<const wchar_t*>& info) {
      return std::string(info.index == 0 ? "InTheEntry" : "InTheParameterFile");
    });

}  // namespace
}  // namespace kesto
