// The installer's side of an upgrade run, with a real child process playing the uninstaller
// (upgrade_uninstaller_probe.exe): its command line and inherited objects, the questions about
// files it cannot move and their answers, its result as exit code or through the result block,
// and what the run then prints and how it ends. The payload's extraction, the question dialog,
// the message boxes and the restart of Windows are the test's.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "common/file_tree_win.h"
#include "common/installer_state_fixture.h"
#include "common/sandbox_win.h"
#include "driver/run_exit.h"
#include "support/out_stream.h"
#include "upgrade/uninstaller_win.h"

namespace kesto {
namespace {

std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

class FakeUninstallerCalls : public UninstallerCalls {
 public:
  ncstring installDir;
  std::vector<int> moveAnswers;
  bool failStart = false;
  int boxAnswer = IDNO;
  std::uint32_t restartError = 0;

  mutable std::u16string readKey;
  mutable bool extracted = false;
  mutable std::vector<std::pair<std::uint32_t, std::u16string>> queries;
  mutable std::vector<std::u16string> boxes;
  mutable int restarts = 0;
  mutable std::vector<std::uint32_t> pauses;

  ncstring ReadInstallDir(std::u16string_view keyName) const override {
    readKey = keyName;
    return installDir;
  }
  ncstring ExtractNewUninstaller(std::uint32_t) const override {
    extracted = true;
    return ncstring(U16(testing::BuiltProgramPath(L"upgrade_uninstaller_probe.exe")));
  }
  BOOL StartProcess(LPWSTR commandLine, STARTUPINFOW* startup, PROCESS_INFORMATION* process) const override {
    if (failStart) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    return UninstallerCalls::StartProcess(commandLine, startup, process);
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

  testing::ScratchDir dir;
  const std::wstring reportPath = dir.Join(L"report.txt");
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
  // The quoted program, the quoted key name, then the options with six handle values.
  const std::string program = Narrow(U16(testing::BuiltProgramPath(L"upgrade_uninstaller_probe.exe")));
  EXPECT_EQ(report[0].substr(0, program.size() + 12), "\"" + program + "\" \"exit:0\" ");
  EXPECT_TRUE(std::regex_match(report[0].substr(program.size() + 11),
                               std::regex(" -unat -mode=upgrade -result=[0-9A-F]+ -done=[0-9A-F]+ -reinstall "
                                          "-moveQuery=[0-9A-F]+,[0-9A-F]+,[0-9A-F]+,[0-9A-F]+")))
      << report[0];
}

TEST_F(UpgradeRun, TheRegisteredNewerUninstallerGetsTheOptionsAfterItsCommand) {
  EXPECT_EQ(RunRegistered(u"exit:0"), std::nullopt);
  EXPECT_FALSE(calls.extracted);
  EXPECT_EQ(Output(), u"Uninstalling the existing 9.67-70 installation\nUsing existing uninstaller\nStarting uninstaller\n"
                               u"Uninstaller wait completed, exit code 0x0\n");
  const std::vector<std::string> report = Report();
  ASSERT_FALSE(report.empty());
  EXPECT_NE(report[0].find("\" \"exit:0\" -unat -mode=upgrade -result="), std::string::npos) << report[0];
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

}  // namespace
}  // namespace kesto
