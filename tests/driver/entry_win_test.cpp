/*
 * Checks that EntryBody prints the banner before the run's own output and returns the run's exit
 * code, and when a debugger makes the program ask for a key press. EntryBody writes to the shared
 * standard output, so each test redirects that first.
 */
#include "driver/entry_win.h"

#include <gtest/gtest.h>

#include "common/installer_state_fixture.h"
#include "common/text_printers.h"
#include "installer/install_error.h"
#include "support/debugger_win.h"

namespace kesto {
namespace {

class NullReporter : public RunReporter {
 public:
  void ShowMessage(std::uint32_t, std::u16string_view) override { ++shown; }
  void LogFailure(std::uint32_t, std::u16string_view) override { ++logged; }
  int shown = 0;
  int logged = 0;
};

using EntryBodyTest = testing::InstallerStateTest;

TEST_F(EntryBodyTest, PrintsTheBannerThenTheRunsResult) {
  StringOutStream out;
  StdOutRedirect redirect(out);
  NullReporter reporter;
  EXPECT_EQ(EntryBody([] { throw InstallError(u"Stopped.", 113); }, reporter), 113u);
  // The first line break ends the banner; the second belongs to the error message and leaves a
  // blank line.
  EXPECT_EQ(out.Text(), BannerText() + u"\n\nERROR: Exception caught: Stopped.\n");
  EXPECT_EQ(reporter.logged, 1);
  EXPECT_EQ(reporter.shown, 0);  // not interactive
}

TEST_F(EntryBodyTest, NormalReturnIsSuccess) {
  StringOutStream out;
  StdOutRedirect redirect(out);
  NullReporter reporter;
  EXPECT_EQ(EntryBody([] { StdOut().WriteLine(u"done"); }, reporter), 0u);
  EXPECT_EQ(out.Text(), BannerText() + u"\ndone\n");
  EXPECT_EQ(reporter.logged, 0);
}

TEST(Banner, NamesProductAndVersion) {
  EXPECT_TRUE(BannerText().starts_with(u"Installer for Halvern Kesto-9.67-69"));
}

// The key press at the end is requested only with a debugger attached and without
// DEBUG_UNATTENDED in the environment.
TEST(DebuggerKeyPress, OnlyForAnAttendedDebugger) {
  // Null removes the variable, so a value inherited from the calling environment cannot affect the
  // next two checks.
  SetEnvironmentVariableW(L"DEBUG_UNATTENDED", nullptr);
  EXPECT_FALSE(DebuggerWantsAttention(false));
  EXPECT_TRUE(DebuggerWantsAttention(true));
  SetEnvironmentVariableW(L"DEBUG_UNATTENDED", L"");
  EXPECT_FALSE(DebuggerWantsAttention(true));
  SetEnvironmentVariableW(L"DEBUG_UNATTENDED", L"1");
  EXPECT_FALSE(DebuggerWantsAttention(true));
  SetEnvironmentVariableW(L"DEBUG_UNATTENDED", nullptr);
  // The call without an argument is expected to find no debugger, so this test fails when it is
  // itself run under one.
  EXPECT_FALSE(IsDebuggerPresent());
  EXPECT_FALSE(DebuggerWantsAttention());
}

}  // namespace
}  // namespace kesto
