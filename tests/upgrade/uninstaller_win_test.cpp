// The installer's side of an upgrade run, with a real child process playing the uninstaller
// (upgrade_uninstaller_probe.exe): its command line and inherited objects, the questions about
// files it cannot move and their answers, its result as exit code or through the result block,
// and what the run then prints and how it ends. The payload's uninstaller is the probe, copied
// into a real held folder below the test's scratch folder (the folder the run would choose, and
// its analysis, are the test's: under Wine every folder's access list is made up). The question
// dialog, the message boxes and the restart of Windows are the test's.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/test_text.h"
#include "common/child_process_win.h"
#include "common/file_tree_win.h"
#include "common/installer_state_fixture.h"
#include "common/sandbox_win.h"
#include "installer/run_exit.h"
#include "support/out_stream.h"
#include "ui/install_progress.h"
#include "upgrade/uninstaller_win.h"

namespace kesto {
namespace {

using testing::U16;
using testing::Narrow;

class FakeUninstallerCalls : public UninstallerCalls {
 public:
  ncstring installDir;
  std::vector<int> moveAnswers;
  bool failStart = false;
  int boxAnswer = IDNO;
  std::uint32_t restartError = 0;
  // Where the payload's uninstaller goes, and what the analysis of any folder finds.
  std::wstring base;
  bool administratorsOnly = false;
  InstallDirAnalysis analysis;
  // What the signature check of the registered uninstaller answers (empty: it may run).
  std::u16string signatureRefusal;
  // Runs between the extraction and the start: the attacker's moment.
  std::function<void(const std::wstring& program)> beforeStart;

  mutable std::u16string readKey;
  mutable bool extracted = false;
  mutable std::wstring extractedProgram;
  mutable std::wstring extractedFolder;
  mutable std::vector<std::u16string> analyzed;
  mutable std::vector<std::u16string> signatureChecked;
  mutable std::wstring startedApplication;
  mutable std::size_t inheritedCount = 0;
  mutable std::vector<std::pair<std::uint32_t, std::u16string>> queries;
  mutable std::vector<std::u16string> boxes;
  mutable int restarts = 0;
  mutable std::vector<std::uint32_t> pauses;

  ncstring ReadInstallDir(std::u16string_view keyName) const override {
    readKey = keyName;
    return installDir;
  }
  UninstallerExtractionBase ExtractionBase() const override {
    UninstallerExtractionBase result;
    result.path = U16(base);
    result.administratorsOnly = administratorsOnly;
    return result;
  }
  InstallDirAnalysis AnalyzeFolder(std::u16string_view path) const override {
    analyzed.emplace_back(path);
    InstallDirAnalysis copy;
    copy.verdict = analysis.verdict;
    copy.principalReport = analysis.principalReport;
    copy.errorReport = analysis.errorReport;
    return copy;
  }
  ExtractedUninstaller ExtractNewUninstaller(std::uint32_t, std::u16string_view base) const override {
    extracted = true;
    ExtractedUninstaller held = ExtractedUninstaller::Create(base, nullptr, [](std::u16string_view folder) {
      const std::wstring target = std::wstring(folder.begin(), folder.end()) + L"\\uninst.exe";
      if (!CopyFileW(testing::BuiltProgramPath(L"upgrade_uninstaller_probe.exe").c_str(), target.c_str(), TRUE)) {
        throw WinApiError(GetLastError(), u"CopyFile()");
      }
      return ncstring(U16(target));
    });
    extractedProgram = std::wstring(held.Program().view().begin(), held.Program().view().end());
    extractedFolder = std::wstring(held.Folder().view().begin(), held.Folder().view().end());
    return held;
  }
  ncstring SignatureRefusal(std::u16string_view program) const override {
    signatureChecked.emplace_back(program);
    return ncstring(signatureRefusal);
  }
  BOOL StartProcess(LPCWSTR application, LPWSTR commandLine, std::span<const HANDLE> inherited, DWORD flags,
                    PROCESS_INFORMATION* process) const override {
    if (failStart) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    startedApplication = application;
    inheritedCount = inherited.size();
    if (beforeStart) beforeStart(application);
    return UninstallerCalls::StartProcess(application, commandLine, inherited, flags, process);
  }
  int AskAboutMove(const void* queryBlock) const override {
    const auto* bytes = static_cast<const std::uint8_t*>(queryBlock);
    std::uint32_t error;
    std::memcpy(&error, bytes + 4, 4);
    queries.emplace_back(error, std::u16string(reinterpret_cast<const char16_t*>(bytes + 8)));
    return queries.size() <= moveAnswers.size() ? moveAnswers[queries.size() - 1] : IDCANCEL;
  }
  int Prompt(std::uint32_t, std::u16string_view text) const override {
    boxes.emplace_back(text);
    return boxAnswer;
  }
  std::uint32_t RestartWindows() const override {
    ++restarts;
    return restartError;
  }
  void Pause(std::uint32_t milliseconds) const override { pauses.push_back(milliseconds); }
};

class UpgradeRun : public testing::InstallerStateTest {
 protected:
  void SetUp() override {
    InstallerStateTest::SetUp();
    State().m_productTitle = u"Halvern Kesto 9.67-69";
    State().m_installDir = u"C:\\KestoUpgrade\\Kesto";
    SetEnvironmentVariableW(L"KESTO_PROBE_REPORT", reportPath.c_str());
    ASSERT_TRUE(CreateDirectoryW(basePath.c_str(), nullptr));
    calls.base = basePath;
    uninstaller.m_newVersion = HvVersion(0x943, "-69");
    uninstaller.m_payloadResourceId = 130;
    uninstaller.m_existingVersion = u"9.67-69";
    uninstaller.m_uninstallCommand = u"\"C:\\KestoUpgrade\\Kesto\\uninst.exe\" \"HalvernKesto-9.67\"";
    calls.installDir = u"C:\\KestoUpgrade\\Kesto";
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"KESTO_PROBE_REPORT", nullptr);
    InstallerStateTest::TearDown();
  }

  // The payload's uninstaller (the probe) runs the script, which stands where the key name goes.
  std::optional<std::uint32_t> RunNew(const std::u16string& script) {
    uninstaller.m_uninstallKeyName = script;
    return Run();
  }
  // The registered uninstaller (the probe) runs the script.
  std::optional<std::uint32_t> RunRegistered(const std::u16string& script) {
    uninstaller.m_existingVersion = u"9.67-70";
    uninstaller.m_uninstallCommand =
        U16(L"\"" + testing::BuiltProgramPath(L"upgrade_uninstaller_probe.exe") + L"\" \"") + script + u"\"";
    return Run();
  }
  std::optional<std::uint32_t> Run() {
    try {
      RunUninstaller(uninstaller, calls);
    } catch (const SilentExit& exit) {
      return exit.exitCode;
    }
    return std::nullopt;
  }

  std::u16string Output() const { return std::u16string(out.Text().view()); }
  // The probe's report: its command line, then "answer N" lines.
  std::vector<std::string> Report() const { return testing::ReadTextLines(reportPath); }

  // Nothing of the uninstaller's folder is left after a run.
  bool BaseIsEmpty() const { return testing::FileTree(basePath).empty(); }

  testing::ScratchDir dir;
  const std::wstring reportPath = dir.Join(L"report.txt");
  const std::wstring basePath = dir.Join(L"base");
  Uninstaller uninstaller;
  FakeUninstallerCalls calls;
  StringOutStream out;
  StdOutRedirect redirect{out};
};

const std::u16string kStart = u"Uninstalling the existing 9.67-69 installation\n";
const std::u16string kAbortLines =
    u"ERROR: Uninstaller failed to move all files to temporary location\n"
    u"Note: Use the -force parameter to continue despite failure\nUninstallation reverted successfully\n"
    u"Aborting...\n\n";

TEST_F(UpgradeRun, ThePayloadsUninstallerRemovesAnInstallationOfTheSameVersion) {
  EXPECT_EQ(RunNew(u"exit:0"), std::nullopt);
  EXPECT_TRUE(calls.extracted);
  EXPECT_EQ(Output(), kStart + u"Extracting new uninstaller\nStarting uninstaller\n"
                               u"Uninstaller wait completed, exit code 0x0\n");
  EXPECT_EQ(calls.pauses, std::vector<std::uint32_t>{3000});
  EXPECT_EQ(calls.readKey, u"exit:0");
  const std::vector<std::string> report = Report();
  ASSERT_FALSE(report.empty());
  // The extracted program by its full path, as application and quoted first, the quoted key name,
  // then the options with six handle values; the six objects are all it inherits.
  const std::string program = Narrow(U16(calls.extractedProgram));
  EXPECT_EQ(calls.extractedProgram.rfind(basePath + L"\\Uninstall-", 0), 0u);
  EXPECT_EQ(calls.startedApplication, calls.extractedProgram);
  EXPECT_EQ(calls.inheritedCount, 6u);
  EXPECT_EQ(report[0].substr(0, program.size() + 12), "\"" + program + "\" \"exit:0\" ");
  EXPECT_TRUE(std::regex_match(report[0].substr(program.size() + 11),
                               std::regex(" -unat -mode=upgrade -result=[0-9A-F]+ -done=[0-9A-F]+ -reinstall "
                                          "-moveQuery=[0-9A-F]+,[0-9A-F]+,[0-9A-F]+,[0-9A-F]+")))
      << report[0];
  // Deleted as soon as the result was known: not left for the next restart.
  EXPECT_TRUE(BaseIsEmpty()) << testing::Printable(testing::FileTreeWithAttributes(basePath));
  // A folder of the user's own: not analysed. The payload's own uninstaller: no signature check.
  EXPECT_TRUE(calls.analyzed.empty());
  EXPECT_TRUE(calls.signatureChecked.empty());
}

TEST_F(UpgradeRun, TheRegisteredNewerUninstallerGetsTheOptionsAfterItsCommand) {
  EXPECT_EQ(RunRegistered(u"exit:0"), std::nullopt);
  EXPECT_FALSE(calls.extracted);
  EXPECT_EQ(Output(), u"Uninstalling the existing 9.67-70 installation\nUsing existing uninstaller\nStarting uninstaller\n"
                               u"Uninstaller wait completed, exit code 0x0\n");
  const std::vector<std::string> report = Report();
  ASSERT_FALSE(report.empty());
  EXPECT_NE(report[0].find("\" \"exit:0\" -unat -mode=upgrade -result="), std::string::npos) << report[0];
  // Its signature was checked, at its full path.
  EXPECT_EQ(calls.signatureChecked, std::vector<std::u16string>{U16(testing::BuiltProgramPath(L"upgrade_uninstaller_probe.exe"))});
}

TEST_F(UpgradeRun, UnattendedInPlaceTheFirstFileInUseAborts) {
  EXPECT_EQ(RunNew(u"q:32:C:\\KestoUpgrade\\Kesto\\KestoCore.dll;q:32:C:\\KestoUpgrade\\Kesto\\Kesto.exe;exit:0"), 107u);
  EXPECT_TRUE(calls.queries.empty());  // nobody was asked
  const std::vector<std::string> report = Report();
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(std::vector<std::string>(report.begin() + 1, report.end()),
            (std::vector<std::string>{"answer 2", "answer 2"}));
  EXPECT_EQ(Output(), kStart + u"Extracting new uninstaller\nStarting uninstaller\n"
                               u"Uninstaller wait completed, exit code 0x0\n" +
                          kAbortLines);
}

TEST_F(UpgradeRun, InteractiveInPlaceTheUserDecidesAndAnIgnoreHolds) {
  State().m_interactive = true;
  calls.moveAnswers = {IDRETRY, IDIGNORE};
  EXPECT_EQ(RunNew(u"q:32:C:\\K\\a.dll;q:32:C:\\K\\a.dll;q:5:C:\\K\\b.dll;exit:0"), std::nullopt);
  ASSERT_EQ(calls.queries.size(), 2u);
  EXPECT_EQ(calls.queries[0], (std::pair<std::uint32_t, std::u16string>{32, u"C:\\K\\a.dll"}));
  const std::vector<std::string> report = Report();
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(std::vector<std::string>(report.begin() + 1, report.end()),
            (std::vector<std::string>{"answer 1", "answer 0", "answer 0"}));
  EXPECT_NE(Output().find(u"Warning: Uninstaller failed to move all files to temporary location\n"),
            std::u16string::npos);
  EXPECT_EQ(calls.pauses, std::vector<std::uint32_t>{3000});
}

TEST_F(UpgradeRun, InteractiveAbortIsTheUsersToo) {
  State().m_interactive = true;
  calls.moveAnswers = {IDCANCEL};
  EXPECT_EQ(RunNew(u"q:32:C:\\K\\a.dll;exit:0"), 107u);
  ASSERT_FALSE(Report().empty());
  EXPECT_EQ(Report().back(), "answer 2");
  EXPECT_NE(Output().find(u"Uninstallation reverted successfully\nAborting..."), std::u16string::npos);
}

// The progress window of an interactive run, whose user confirmed Cancel.
class CanceledProgress : public InstallProgress {
 public:
  void EnterStep(InstallStep step) override { steps.push_back(step); }
  void Advance(std::uint64_t, std::uint64_t) override { Checkpoint(); }
  void Checkpoint() override { throw SilentExit{220}; }
  bool CancelRequested() const override { return true; }
  void SetCancelAction(std::function<void()>) override {}
  std::vector<InstallStep> steps;
};

class CanceledUpgradeRun : public UpgradeRun {
 protected:
  void SetUp() override {
    UpgradeRun::SetUp();
    State().m_interactive = true;
    State().m_progress = &progress;
  }
  void TearDown() override {
    State().m_progress = nullptr;
    UpgradeRun::TearDown();
  }
  CanceledProgress progress;
};

// The uninstaller's question after Cancel is answered Abort without asking; the uninstaller puts
// the files back and the run ends canceled, not failed.
TEST_F(CanceledUpgradeRun, TheNextQuestionIsAnsweredAbortAndTheRunEndsCanceled) {
  calls.moveAnswers = {IDRETRY};
  EXPECT_EQ(RunNew(u"q:32:C:\\K\\a.dll;exit:0"), 220u);
  EXPECT_TRUE(calls.queries.empty());
  ASSERT_FALSE(Report().empty());
  EXPECT_EQ(Report().back(), "answer 2");
  EXPECT_EQ(Output(), kStart + u"Extracting new uninstaller\nStarting uninstaller\n"
                               u"Uninstaller wait completed, exit code 0x0\n");
  EXPECT_EQ(progress.steps, std::vector<InstallStep>{InstallStep::kRemovingExisting});
}

// A removal that asked nothing was complete when the Cancel took effect: the run says so and ends.
TEST_F(CanceledUpgradeRun, ARemovalDoneBeforeTheCancelIsSaid) {
  EXPECT_EQ(RunNew(u"exit:0"), 220u);
  EXPECT_EQ(Output(), kStart + u"Extracting new uninstaller\nStarting uninstaller\n"
                               u"Uninstaller wait completed, exit code 0x0\n"
                               u"The existing 9.67-69 installation was removed before the installation was canceled.\n");
}

TEST_F(UpgradeRun, ElsewhereOrForcedTheFilesAreIgnoredWithoutAsking) {
  struct Case {
    const char16_t* existingDirectory;
    bool force;
    bool interactive;
  };
  for (const Case& c : {Case{u"D:\\Other\\Kesto", false, true}, Case{u"C:\\KestoUpgrade\\Kesto", true, false}}) {
    SCOPED_TRACE(Narrow(c.existingDirectory));
    DeleteFileW(reportPath.c_str());
    out.Clear();
    calls.queries.clear();
    calls.installDir = c.existingDirectory;
    State().m_force = c.force;
    State().m_interactive = c.interactive;
    EXPECT_EQ(RunNew(u"q:32:C:\\K\\a.dll;exit:0"), std::nullopt);
    EXPECT_TRUE(calls.queries.empty());
    const std::vector<std::string> report = Report();
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[1], "answer 0");
  }
}

TEST_F(UpgradeRun, AHandedOffResultArrivesThroughTheResultBlock) {
  // Exit code 1: the work goes on elsewhere; 4 from the block asks for a restart.
  EXPECT_EQ(RunNew(u"handoff:4"), 300u);
  EXPECT_EQ(Output(), kStart + u"Extracting new uninstaller\nStarting uninstaller\n"
                               u"Uninstaller wait completed, exit code 0x4\n"
                               u"ERROR: Windows must be restarted before Halvern Kesto 9.67-69 reinstallation can "
                               u"complete\nPlease re-run the Halvern Kesto 9.67-69 installer after Windows "
                               u"restarts\nAborting...\n\n");
  EXPECT_EQ(calls.restarts, 0);  // unattended: nothing restarts
}

TEST_F(UpgradeRun, ARestartAcceptedInteractivelyRestarts) {
  State().m_interactive = true;
  calls.boxAnswer = IDYES;
  EXPECT_EQ(RunNew(u"exit:10"), 300u);
  EXPECT_EQ(calls.restarts, 1);
  ASSERT_EQ(calls.boxes.size(), 1u);
  EXPECT_EQ(calls.boxes[0].substr(0, 33), u"Windows must be restarted before ");
}

TEST_F(UpgradeRun, AFailureCodeWithForceIsAWarning) {
  State().m_force = true;
  EXPECT_EQ(RunNew(u"exit:20000"), std::nullopt);
  EXPECT_NE(Output().find(u"Uninstaller wait completed, exit code 0x20000\n"
                          u"Warning: Uninstaller failed with exit code 0x20000: Exception caught\n"),
            std::u16string::npos)
      << Narrow(Output());
  EXPECT_EQ(State().m_warnings & 1u, 1u);
}

TEST_F(UpgradeRun, AnUninstallerThatCannotStartEndsTheRunWith107) {
  calls.failStart = true;
  EXPECT_EQ(RunNew(u"exit:0"), 107u);
  const std::u16string output = Output();
  EXPECT_NE(output.find(u"Starting uninstaller\nERROR: Uninstallation failed: CreateProcess(): Windows error 2"),
            std::u16string::npos)
      << Narrow(output);
  EXPECT_EQ(output.find(u"wait completed"), std::u16string::npos);
  EXPECT_NE(output.find(u"Note: Use the -force parameter to continue despite failure\nAborting...\n\n"),
            std::u16string::npos);
}

// What an uninstaller ends with that is no documented result: each a failure at once, never a
// restart or a wait without end, and nothing left of the extracted uninstaller.
TEST_F(UpgradeRun, AnUninstallerThatCrashesAbortsOrEndsWithoutResultFails) {
  struct Case {
    const char16_t* script;
    const char* failure;
  };
  const Case cases[] = {
      {u"crash", "ERROR: Uninstaller failed with exit code 0xC0000005: The uninstaller ended abnormally\n"},
      {u"abort", "ERROR: Uninstaller failed with exit code 0x3: Unknown result code\n"},
      // Bit 0 says "handed off", but no process is left to set the done event.
      {u"exit:1", "ERROR: Uninstallation failed: The uninstaller ended without a result\n"},
      {u"exit:9", "ERROR: Uninstaller failed with exit code 0x9: Unknown result code\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.script));
    out.Clear();
    const DWORD started = GetTickCount();
    EXPECT_EQ(RunNew(c.script), 107u);
    EXPECT_LT(GetTickCount() - started, 60000u);
    const std::string output = Narrow(Output());
    EXPECT_NE(output.find(c.failure), std::string::npos) << output;
    EXPECT_NE(output.find("Note: Use the -force parameter to continue despite failure\nAborting...\n\n"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("restarted"), std::string::npos) << output;
    EXPECT_TRUE(BaseIsEmpty()) << testing::Printable(testing::FileTreeWithAttributes(basePath));
  }
}

// The attacker renames the folder the uninstaller was extracted into (or the program in it) away
// between the extraction and the start, to put a program of their own in its place: the held
// folder and file cannot be renamed, replaced or written.
TEST_F(UpgradeRun, TheExtractedUninstallerCannotBeReplacedBeforeItStarts) {
  std::vector<DWORD> errors;
  calls.beforeStart = [&](const std::wstring& program) {
    const std::wstring folder = program.substr(0, program.rfind(L'\\'));
    errors.push_back(MoveFileW(folder.c_str(), (folder + L"-away").c_str()) ? 0 : GetLastError());
    errors.push_back(MoveFileW(program.c_str(), (program + L".away").c_str()) ? 0 : GetLastError());
    errors.push_back(DeleteFileW(program.c_str()) ? 0 : GetLastError());
    const HANDLE write = CreateFileW(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    errors.push_back(write == INVALID_HANDLE_VALUE ? GetLastError() : 0);
    if (write != INVALID_HANDLE_VALUE) CloseHandle(write);
  };
  EXPECT_EQ(RunNew(u"exit:0"), std::nullopt);
  EXPECT_EQ(errors, (std::vector<DWORD>{ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION,
                                        ERROR_SHARING_VIOLATION}));
  ASSERT_FALSE(Report().empty());  // the probe, the program extracted, ran
  EXPECT_TRUE(BaseIsEmpty()) << testing::Printable(testing::FileTreeWithAttributes(basePath));
}

// Where Windows refuses to rename a folder above an open one, Wine does not: the attacker renames
// the folder the uninstaller's folder lies in and builds the same path again with a program of
// their own. The program the new process runs is not the held file: it is ended before it ran.
TEST_F(UpgradeRun, AProgramPutInTheExtractedOnesPlaceIsEndedBeforeItRuns) {
  const std::wstring markerReport = dir.Join(L"planted.txt");
  bool moved = false;
  calls.beforeStart = [&](const std::wstring& program) {
    const std::wstring folderName = program.substr(basePath.size() + 1, program.rfind(L'\\') - basePath.size() - 1);
    moved = MoveFileW(basePath.c_str(), (basePath + L"-away").c_str()) != FALSE;
    if (!moved) return;  // Windows: refused while the folder below is open
    CreateDirectoryW(basePath.c_str(), nullptr);
    CreateDirectoryW((basePath + L"\\" + folderName).c_str(), nullptr);
    CopyFileW(testing::BuiltProgramPath(L"upgrade_uninstaller_probe.exe").c_str(), program.c_str(), FALSE);
    SetEnvironmentVariableW(L"KESTO_PROBE_REPORT", markerReport.c_str());
  };
  const auto code = RunNew(u"exit:0");
  SetEnvironmentVariableW(L"KESTO_PROBE_REPORT", reportPath.c_str());
  if (!moved) GTEST_SKIP() << "the system refuses to rename a folder above an open one";
  EXPECT_EQ(code, 107u);
  EXPECT_TRUE(testing::ReadTextLines(markerReport).empty()) << "the planted program ran";
  const std::string output = Narrow(Output());
  EXPECT_NE(output.find("ERROR: Uninstallation failed: "), std::string::npos) << output;
  EXPECT_NE(output.find("is not the program extracted"), std::string::npos) << output;
}

// An elevated run extracts into the maker's folder under Common Files, which must pass the
// analysis: a finding ends an unattended run with 107 before anything is extracted, is a warning
// with "-force", and an interactive user may accept it.
TEST_F(UpgradeRun, TheAdministratorsFolderOfTheUninstallerIsAnalysed) {
  calls.administratorsOnly = true;
  calls.analysis.verdict = InstallDirAnalysis::kInsecure;
  calls.analysis.principalReport = u"The following is a list of principals with unauthorized rename access:\n  VM\\user\n    X\n";
  const std::u16string finding =
      u"Directory for the extracted uninstaller is insecure: Access control on existing parent directories allows "
      u"unauthorized rename access.";
  EXPECT_EQ(RunNew(u"exit:0"), 107u);
  EXPECT_FALSE(calls.extracted);
  EXPECT_EQ(calls.analyzed, std::vector<std::u16string>{U16(basePath)});
  EXPECT_EQ(Output(), kStart + u"Extracting new uninstaller\n" + std::u16string(calls.analysis.principalReport.view()) +
                          u"ERROR: " +
                          finding + u"\nNote: Use the -force parameter to continue despite failure\nAborting...\n\n");

  out.Clear();
  State().m_force = true;
  EXPECT_EQ(RunNew(u"exit:0"), std::nullopt);
  EXPECT_TRUE(calls.extracted);
  EXPECT_NE(Output().find(u"Warning: " + finding + u"\nStarting uninstaller\n"), std::u16string::npos) << Narrow(Output());
  EXPECT_TRUE(BaseIsEmpty());

  out.Clear();
  State().m_force = false;
  State().m_interactive = true;
  calls.boxAnswer = IDYES;
  EXPECT_EQ(RunNew(u"exit:0"), std::nullopt);
  ASSERT_FALSE(calls.boxes.empty());
  EXPECT_EQ(calls.boxes.back(), finding + u"\n\nDo you want to continue with the installation anyway?");
}

// The registered uninstaller runs only from a quoted absolute path to an existing file in a
// folder that passes the analysis, signed by the installer's own publisher; otherwise the run ends
// with 107 (with "-force": a warning, and the uninstaller is not run).
TEST_F(UpgradeRun, TheRegisteredUninstallerMustBeAQuotedProgramInASecureFolder) {
  const std::u16string probe = U16(testing::BuiltProgramPath(L"upgrade_uninstaller_probe.exe"));
  struct Case {
    std::u16string command;
    bool insecure;
    std::u16string failure;
    std::u16string signatureRefusal = {};
  };
  const Case cases[] = {
      {probe + u" exit:0", false,
       u"The registered uninstaller's command does not begin with the quoted full path of a program: " + probe +
           u" exit:0"},
      {u"\"upgrade_uninstaller_probe.exe\" \"exit:0\"", false,
       u"The registered uninstaller's command does not begin with the quoted full path of a program: "
       u"\"upgrade_uninstaller_probe.exe\" \"exit:0\""},
      {u"\"%SystemRoot%\\uninst.exe\" \"exit:0\"", false,
       u"The registered uninstaller's command does not begin with the quoted full path of a program: "
       u"\"%SystemRoot%\\uninst.exe\" \"exit:0\""},
      {u"\"C:\\KestoNowhere\\uninst.exe\" \"exit:0\"", false,
       u"The registered uninstaller \"C:\\KestoNowhere\\uninst.exe\" does not exist"},
      {u"\"" + probe + u"\" \"exit:0\"", true,
       u"The registered uninstaller \"" + probe +
           u"\" is not run: its folder is insecure: Access control on existing parent directories allows unauthorized "
           u"rename access."},
      {u"\"" + probe + u"\" \"exit:0\"", false,
       u"The registered uninstaller \"" + probe + u"\" is not run: it is signed by another publisher than this installer",
       u"it is signed by another publisher than this installer"},
  };
  for (const bool force : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(Narrow(c.command) + (force ? " -force" : ""));
      DeleteFileW(reportPath.c_str());
      out.Clear();
      State().m_force = force;
      calls.analysis.verdict = c.insecure ? InstallDirAnalysis::kInsecure : InstallDirAnalysis::kSecure;
      calls.signatureRefusal = c.signatureRefusal;
      uninstaller.m_existingVersion = u"9.67-70";
      uninstaller.m_uninstallCommand = c.command;
      EXPECT_EQ(Run(), force ? std::nullopt : std::optional<std::uint32_t>(107u));
      EXPECT_TRUE(Report().empty()) << "it ran";
      const std::u16string line = (force ? u"Warning: " : u"ERROR: ") + std::u16string(u"Uninstallation failed: ") + c.failure + u"\n";
      EXPECT_NE(Output().find(line), std::u16string::npos) << Narrow(Output());
    }
  }
}

}  // namespace
}  // namespace kesto
