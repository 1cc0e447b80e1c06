/*
 * Checks how RunWithHandlers turns the way a run ends, by returning or by throwing, into an exit
 * code, console output, a message box and a log entry. Each row's function is run once unattended
 * and once interactively, with a reporter that records calls instead of showing or logging
 * anything. Only the box may differ between the two modes.
 */
#include "driver/entry_handlers.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/installer_state_fixture.h"
#include "common/text_printers.h"
#include "driver/cmd_line.h"
#include "installer/exit_codes.h"
#include "installer/install_error.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "driver/usage_text.h"

namespace kesto {
namespace {

class RecordingReporter : public RunReporter {
 public:
  void ShowMessage(std::uint32_t iconFlags, std::u16string_view text) override {
    boxes.push_back({iconFlags, ncstring(text)});
  }
  void LogFailure(std::uint32_t exitCode, std::u16string_view text) override {
    logged.push_back({exitCode, ncstring(text)});
  }
  // The number holds the icon flags in boxes and the exit code in logged.
  struct Entry {
    std::uint32_t number;
    ncstring text;
  };
  std::vector<Entry> boxes;
  std::vector<Entry> logged;
};

struct HandlerCase {
  const char* name;
  std::function<void()> run;
  std::u16string_view output;  // "\n" line ends
  std::uint32_t exitCode;
  std::uint32_t boxIcon;       // 0: no message box in interactive mode
  // Also the text expected in the log, in both modes, so it must be filled in even though an
  // unattended run shows no box.
  std::u16string_view boxText;
  bool logged;
};

// Kept at namespace scope because a row holds only a view of it, which must stay valid while the
// tests run.
const ncstring kShortUsage = ShortUsageText();

// InstallError brings its own exit code, but 0 would look like success and becomes 150, the code
// that the other general exceptions get. Code 152 is treated apart: a warning icon and the bare
// message, without "ERROR: Exception caught". A usage error prints the short usage on the console
// but leaves it out of the box. WinApiError shows a large code in hexadecimal: 123456 is
// 0x0001E240.
std::vector<HandlerCase> Cases() {
  return {
      {"ReturnsNormally", [] {}, u"", 0, 0, u"", false},
      {"RelaunchExit", [] { throw RelaunchExit{3010}; }, u"", 3010, 0, u"", false},
      {"SilentExitHelp", [] { throw SilentExit{200}; }, FullUsageText().view(), 200, 0, u"", true},
      {"SilentExitUsage", [] { throw SilentExit{210}; }, kShortUsage.view(), 210, 0, u"", true},
      {"SilentExitCodes", [] { throw SilentExit{201}; }, u"", 201, 0, u"", true},  // output checked below
      {"SilentExitOther", [] { throw SilentExit{104}; }, u"", 104, 0, u"", true},
      {"UsageError", [] { throw CmdLine::Err(u"Missing \"-installDir\" parameter."); },
       u"\nUsage error: Missing \"-installDir\" parameter.\n\n KestoInstaller -installDir=directory\n"
       u"    [-acceptEULA] [-force] [-noRollback]\n    [-extract=n|y|flat] [-target=x86|x64|*]\n",
       210, kMbIconError, u"Usage error: Missing \"-installDir\" parameter.", true},
      {"LockBusy", [] { throw InstallError(u"Another installer is running.", 152); },
       u"\nAnother installer is running.\n", 152, kMbIconWarning, u"Another installer is running.", true},
      {"InstallErrorWithCode", [] { throw InstallError(u"Cannot create file.", 109); },
       u"\nERROR: Exception caught: Cannot create file.\n", 109, kMbIconError, u"Exception caught: Cannot create file.",
       true},
      {"InstallErrorWithoutCode", [] { throw InstallError(u"Broken.", 0); },
       u"\nERROR: Exception caught: Broken.\n", 150, kMbIconError, u"Exception caught: Broken.", true},
      {"WStrException", [] { throw WStrException(u"Bad data."); }, u"\nERROR: Exception caught: Bad data.\n", 150,
       kMbIconError, u"Exception caught: Bad data.", true},
      {"StdException", [] { throw std::runtime_error("disk on fire"); },
       u"\nERROR: std::exception caught: disk on fire\n", 150, kMbIconError, u"std::exception caught: disk on fire",
       true},
      // A failure that is a WException but not a WStrException is reported through what().
      {"SystemError", [] { throw WinApiError(123456, u"CreateFileW()"); },
       u"\nERROR: std::exception caught: CreateFileW(): Windows error 0x0001E240.\n", 150, kMbIconError,
       u"std::exception caught: CreateFileW(): Windows error 0x0001E240.", true},
  };
}

class EntryHandlerTable : public testing::InstallerStateTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(EntryHandlerTable, OutputExitCodeBoxAndLog) {
  const HandlerCase& c = GetParam();
  for (bool interactive : {false, true}) {
    State().m_interactive = interactive;
    // Stream and reporter are new for each mode, so the counts below belong to a single run.
    StringOutStream out;
    RecordingReporter reporter;
    const std::uint32_t code = RunWithHandlers(c.run, out, reporter);
    EXPECT_EQ(code, c.exitCode);
    // The row's output is empty for this code and is not compared; the help text is asked for
    // directly.
    if (c.exitCode == 201) {
      EXPECT_EQ(out.Text(), ExitCodeHelpText());
    } else {
      EXPECT_EQ(out.Text(), c.output);
    }
    if (interactive && c.boxIcon != 0) {
      // Ends the test before boxes[0] would read from an empty list.
      ASSERT_EQ(reporter.boxes.size(), 1u);
      EXPECT_EQ(reporter.boxes[0].number, c.boxIcon);
      EXPECT_EQ(reporter.boxes[0].text, c.boxText);
    } else {
      EXPECT_TRUE(reporter.boxes.empty());
    }
    // Logging does not depend on the mode; a normal return and RelaunchExit leave no entry.
    if (c.logged) {
      ASSERT_EQ(reporter.logged.size(), 1u);
      EXPECT_EQ(reporter.logged[0].number, c.exitCode);
      EXPECT_EQ(reporter.logged[0].text, c.boxText);  // the text shown (empty for SilentExit)
    } else {
      EXPECT_TRUE(reporter.logged.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, EntryHandlerTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HandlerCase>& info) { return std::string(info.param.name); });


}  // namespace
}  // namespace kesto
