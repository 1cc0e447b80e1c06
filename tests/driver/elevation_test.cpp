/*
 * Checks how ElevateIfNeeded acts on the answer of an injected rights test, so no real account
 * with or without rights is needed. With rights it returns; without them it refuses the run, or
 * starts an elevated copy and ends this run with the copy's result. The endings leave the call as
 * different exception types, so the tests catch these and compare them with the redirected output
 * and the recorded message boxes.
 */
#include "driver/elevation.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/installer_state_fixture.h"
#include "common/text_printers.h"
#include "installer/exit_codes.h"
#include "installer/install_error.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "support/error_text.h"
#include "support/out_stream.h"

namespace kesto {
namespace {

// The rights test of a process with or without administrator rights.
AdminRightsTest Rights(bool admin) {
  // The lambda copies admin because it outlives this call. Its return value says whether the
  // rights could be determined, and isAdmin carries the answer.
  return [admin](bool& isAdmin, OpCx&) {
    isAdmin = admin;
    return true;
  };
}

struct Shown {
  std::uint32_t flags;
  ncstring text;
};

// The start of an elevated copy that must not happen.
RelaunchFunction NoRelaunch() {
  return [](std::uint32_t&, NcErr&, std::u16string_view) {
    // FAIL() would not compile in a lambda that returns a value, so the failure is recorded and
    // the call goes on.
    ADD_FAILURE() << "relaunched";
    return false;
  };
}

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
    // The redirect ends when Exit returns. Exceptions other than SilentExit pass through and fail
    // the test.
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
      // Rights settle the matter, so both settings may take either value without output, box or
      // relaunch.
      EXPECT_EQ(Exit([&] { ElevateIfNeeded(interactive, relaunch, SummarizeExitCode, Rights(true), Prompt(), NoRelaunch()); }), 0u);
    }
  }
  EXPECT_EQ(out.Text(), u"");
  EXPECT_TRUE(shown.empty());
}

TEST_F(Elevation, UnattendedRunIsRefused) {
  // Relaunching is allowed here, yet NoRelaunch fails the test if it is tried: the run must be
  // interactive too.
  EXPECT_EQ(Exit([&] { ElevateIfNeeded(false, true, SummarizeExitCode, Rights(false), Prompt(), NoRelaunch()); }),
            exit_code::kInsufficientPrivileges);
  EXPECT_EQ(out.Text(), u"ERROR: This program requires administrative rights\n");
  EXPECT_TRUE(shown.empty());
}

TEST_F(Elevation, InteractiveRunWithoutRelaunchIsRefusedWithABox) {
  EXPECT_EQ(Exit([&] { ElevateIfNeeded(true, false, SummarizeExitCode, Rights(false), Prompt(), NoRelaunch()); }),
            exit_code::kInsufficientPrivileges);
  EXPECT_EQ(out.Text(), u"ERROR: This program requires administrative rights\n");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].flags, kMbIconError);
  EXPECT_EQ(shown[0].text, u"This program requires administrative rights.");
}

// What the elevated copy's start gives: its exit code, or a failure record.
struct RelaunchCase {
  const char* name;
  bool started;
  std::uint32_t code;  // the copy's exit code, or the failure's Windows error
  const char16_t* output;
  std::uint32_t relaunchExit;  // RelaunchExit's code; 0 with silentExit or an exception
  std::uint32_t silentExit;
  bool exception;  // the start's failure ends the run as an exception
};

// Goes into the fake start's failure record and into the expected exception text, so the two
// descriptions can match.
constexpr const char16_t* kStartFailure = u"RelaunchCurrentProcessAsAdmin, line 54: ShellExecuteExW";

class Relaunch : public Elevation, public ::testing::WithParamInterface<RelaunchCase> {};

TEST_P(Relaunch, ReportsTheCopysResult) {
  const RelaunchCase& c = GetParam();
  std::vector<ncstring> extraArguments;
  const RelaunchFunction relaunch = [&](std::uint32_t& exitCode, NcErr& error, std::u16string_view extra) {
    extraArguments.emplace_back(extra);
    if (c.started) {
      exitCode = c.code;
      return true;
    }
    // The record must be filled before false is returned, as its Windows error decides how the run
    // ends.
    error.Set(kErrorKindWindows, c.code, kStartFailure);
    return false;
  };
  std::uint32_t relaunchExit = 0, silentExit = 0;
  ncstring exception;
  {
    StdOutRedirect redirect(out);
    try {
      ElevateIfNeeded(true, true, SummarizeExitCode, Rights(false), Prompt(), relaunch);
      // A plain return would leave relaunchExit at 0, just as the Success row expects, so it is
      // failed explicitly.
      ADD_FAILURE() << "returned";
    } catch (const RelaunchExit& exit) {
      relaunchExit = exit.exitCode;
    } catch (const SilentExit& exit) {
      silentExit = exit.exitCode;
    } catch (const WException& error) {
      exception = ncstring(error.Description());
    }
  }
  // Comparing the whole list also proves that the copy was started just once.
  EXPECT_EQ(extraArguments, std::vector<ncstring>{u"-noRelaunch"});
  EXPECT_EQ(out.Text(), c.output);
  EXPECT_EQ(relaunchExit, c.relaunchExit);
  EXPECT_EQ(silentExit, c.silentExit);
  // The expected text is built at run time because the wording of a Windows error comes from the
  // system.
  EXPECT_EQ(exception, c.exception ? ncstring(WinApiError(c.code, kStartFailure).Description()) : ncstring());
  EXPECT_TRUE(shown.empty());
}

// A started copy's exit code is passed on in RelaunchExit even when it means failure: 152 comes
// out as 152, and 4242 does too, printed with a general text. When the start fails, error 1223
// counts as the user's refusal and ends in SilentExit with kInsufficientPrivileges, while error 2
// becomes an exception and adds no line to the output.
INSTANTIATE_TEST_SUITE_P(
    Table, Relaunch,
    ::testing::ValuesIn(std::vector<RelaunchCase>{
        {"Success", true, 0,
         u"Restarting process as administrator\nRestarted process returned exit code 0: Installation completed "
         u"successfully\n",
         0, 0, false},
        {"CopyFailed", true, 152,
         u"Restarting process as administrator\nRestarted process returned exit code 152: Another Halvern software "
         u"installer is running\n",
         152, 0, false},
        {"UnknownCode", true, 4242,
         u"Restarting process as administrator\nRestarted process returned exit code 4242: Installation failed\n",
         4242, 0, false},
        {"Declined", false, 1223, u"Restarting process as administrator\nCanceled by user\n", 0,
         exit_code::kInsufficientPrivileges, false},
        {"StartFailed", false, 2, u"Restarting process as administrator\n", 0, 0, true},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Elevation, RelaunchWithoutSummaryPrintsTheCodeAlone) {
  const RelaunchFunction relaunch = [](std::uint32_t& exitCode, NcErr&, std::u16string_view) {
    exitCode = 7;
    return true;
  };
  std::uint32_t relaunchExit = 0;
  {
    StdOutRedirect redirect(out);
    try {
      // Without a summary function the printed line stops after the number, with no colon.
      ElevateIfNeeded(true, true, nullptr, Rights(false), Prompt(), relaunch);
    } catch (const RelaunchExit& exit) {
      relaunchExit = exit.exitCode;
    }
  }
  EXPECT_EQ(relaunchExit, 7u);
  EXPECT_EQ(out.Text(), u"Restarting process as administrator\nRestarted process returned exit code 7\n");
}

TEST_F(Elevation, RightsThatCannotBeDeterminedAreAnException) {
  const AdminRightsTest failing = [](bool&, OpCx& context) {
    // The reason travels as a context entry, which the exception text lists after its heading
    // behind "- ".
    context.AddContext(AdminTestFailureEntry(u"CheckTokenMembership()", 5));
    return false;
  };
  try {
    ElevateIfNeeded(false, true, SummarizeExitCode, failing, Prompt(), NoRelaunch());
    FAIL() << "returned";
  } catch (const WStrException& error) {
    EXPECT_EQ(ncstring(error.Description()),
              u"Could not check if current process has administrative rights:\n"
              u"- NoCrtIsElevatedAdmin(): Could not determine user rights: " +
                  DescribeErrorWithCode(kErrorKindWindows, 5, u"CheckTokenMembership()"));
  }
  // The expected text above uses DescribeErrorWithCode itself and could not reveal a change in it;
  // this pins the part that does not depend on the system's wording.
  EXPECT_TRUE(DescribeErrorWithCode(kErrorKindWindows, 5, u"CheckTokenMembership()")
                  .starts_with(u"CheckTokenMembership(): Windows error 5: "));
}

}  // namespace
}  // namespace kesto
