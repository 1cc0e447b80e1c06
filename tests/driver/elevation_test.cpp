#include "driver/elevation.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/installer_state_fixture.h"
#include "common/text_printers.h"
#include "driver/exit_codes.h"
#include "driver/install_error.h"
#include "driver/message_flags.h"
#include "driver/run_exit.h"
#include "support/error_text.h"
#include "support/out_stream.h"

namespace kesto {
namespace {

// The rights test of a process with or without administrator rights.
AdminRightsTest Rights(bool admin) {
  return [admin](bool& isAdmin, OpCx&) {
    isAdmin = admin;
    return true;
  };
}

struct Shown {
  std::uint32_t flags;
  ncstring text;
};

struct Elevation : testing::InstallerStateTest {
  std::vector<Shown> shown;
  StringOutStream out;
  MessagePrompt Prompt() {
    return [this](std::uint32_t flags, std::u16string_view text) {
      shown.push_back({flags, ncstring(text)});
      return 1;
    };
  }
  // The exit code of the SilentExit that ended the call, or 0 when it returned.
  template <class F>
  std::uint32_t Exit(F call) {
    StdOutRedirect redirect(out);
    try {
      call();
    } catch (const SilentExit& exit) {
      return exit.exitCode;
    }
    return 0;
  }
};

TEST_F(Elevation, AdministratorGoesOn) {
  for (const bool interactive : {false, true}) {
    for (const bool relaunch : {false, true}) {
      EXPECT_EQ(Exit([&] { ElevateIfNeeded(interactive, relaunch, SummarizeExitCode, Rights(true), Prompt()); }), 0u);
    }
  }
  EXPECT_EQ(out.Text(), u"");
  EXPECT_TRUE(shown.empty());
}

TEST_F(Elevation, UnattendedRunIsRefused) {
  EXPECT_EQ(Exit([&] { ElevateIfNeeded(false, true, SummarizeExitCode, Rights(false), Prompt()); }),
            exit_code::kInsufficientPrivileges);
  EXPECT_EQ(out.Text(), u"ERROR: This program requires administrative rights\n");
  EXPECT_TRUE(shown.empty());
}

TEST_F(Elevation, InteractiveRunWithoutRelaunchIsRefusedWithABox) {
  EXPECT_EQ(Exit([&] { ElevateIfNeeded(true, false, SummarizeExitCode, Rights(false), Prompt()); }),
            exit_code::kInsufficientPrivileges);
  EXPECT_EQ(out.Text(), u"ERROR: This program requires administrative rights\n");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].flags, kMbIconError);
  EXPECT_EQ(shown[0].text, u"This program requires administrative rights.");
}

TEST_F(Elevation, InteractiveRelaunchIsNotInThisBuild) {
  StdOutRedirect redirect(out);
  try {
    ElevateIfNeeded(true, true, SummarizeExitCode, Rights(false), Prompt());
    FAIL() << "returned";
  } catch (const InstallError& error) {
    EXPECT_EQ(error.ExitCode(), 0u);
    EXPECT_NE(ncstring(error.Description()).find(u"the relaunch as administrator"), ncstring::npos);
  }
  EXPECT_EQ(out.Text(), u"");
  EXPECT_TRUE(shown.empty());
}

TEST_F(Elevation, RightsThatCannotBeDeterminedAreAnException) {
  const AdminRightsTest failing = [](bool&, OpCx& context) {
    context.AddContext(AdminTestFailureEntry(u"CheckTokenMembership()", 5));
    return false;
  };
  try {
    ElevateIfNeeded(false, true, SummarizeExitCode, failing, Prompt());
    FAIL() << "returned";
  } catch (const WStrException& error) {
    EXPECT_EQ(ncstring(error.Description()),
              u"Could not check if current process has administrative rights:\n"
              u"- NoCrtIsElevatedAdmin(): Could not determine user rights: " +
                  DescribeErrorWithCode(kErrorKindWindows, 5, u"CheckTokenMembership()"));
  }
  EXPECT_TRUE(DescribeErrorWithCode(kErrorKindWindows, 5, u"CheckTokenMembership()")
                  .starts_with(u"CheckTokenMembership(): Windows error 5: "));
}

}  // namespace
}  // namespace kesto
