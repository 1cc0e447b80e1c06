// The relaunch as administrator with a rights test that says "no": the copy really starts, sees
// "-noRelaunch" first, and its exit code comes back through the first process with its summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/child_process_win.h"

namespace kesto {
namespace {

using testing::BuiltProgramPath;
using testing::QuoteArgument;
using testing::RunChild;

struct RelaunchRun {
  const char* name;
  const wchar_t* code;
  DWORD exitCode;
  const char* summary;  // as the administrator reads it
};

class Relaunch : public ::testing::TestWithParam<RelaunchRun> {};

TEST_P(Relaunch, TheCopysExitCodeComesBack) {
  const RelaunchRun& c = GetParam();
  const auto result = RunChild(QuoteArgument(BuiltProgramPath(L"elevation_probe.exe")) + L" " + c.code, 60000);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(result.output, "Restarting process as administrator\r\nRestarted process returned exit code " +
                               std::to_string(c.exitCode) + ": " + c.summary + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Codes, Relaunch,
                         ::testing::ValuesIn(std::vector<RelaunchRun>{
                             {"Success", L"0", 0, "Installation completed successfully"},
                             {"FilesNotWritten", L"109", 109, "A target file could not be created or written"},
                             // A warning bit without a text of its own adds no line.
                             {"Warning", L"2", 2, "Installation completed with warning:"},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kesto
