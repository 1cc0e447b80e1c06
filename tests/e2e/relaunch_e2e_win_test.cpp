// The relaunch as administrator with a rights test that says "no": the copy really starts, sees
// "-noRelaunch" first, and its exit code comes back through the first process with its summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "driver/exit_codes.h"

namespace kesto {
namespace {

using testing::BuiltProgramPath;
using testing::QuoteArgument;
using testing::RunChild;

struct RelaunchRun {
  const char* name;
  const wchar_t* code;
  DWORD exitCode;
};

std::string Summary(DWORD code) {
  const ncstring text = SummarizeExitCode(code);
  return std::string(text.view().begin(), text.view().end());
}

class Relaunch : public ::testing::TestWithParam<RelaunchRun> {};

TEST_P(Relaunch, TheCopysExitCodeComesBack) {
  const RelaunchRun& c = GetParam();
  const auto result = RunChild(QuoteArgument(BuiltProgramPath(L"elevation_probe.exe")) + L" " + c.code, 60000);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(result.output, "Restarting process as administrator\r\nRestarted process returned exit code " +
                               std::to_string(c.exitCode) + ": " + Summary(c.exitCode) + "\r\n");
  // The summary of code 0 as an administrator reads it.
  if (c.exitCode == 0) {
    EXPECT_EQ(Summary(0), "Installation completed successfully");
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, Relaunch,
                         ::testing::ValuesIn(std::vector<RelaunchRun>{
                             {"Success", L"0", 0},
                             {"FilesNotWritten", L"109", 109},
                             {"Warning", L"2", 2},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kesto
