/*
 * Checks how a failure becomes printed text, an optional question and either an exit or a warning.
 * Each test sets the flags of the shared installer state, then runs a policy call inside
 * RunPolicy, which collects the standard output and turns a SilentExit into an exit code. Prompter
 * stands in for the message box, so a test chooses the answer and sees what was asked. The table
 * covers a failed installation step; the later tests cover the closing period, a missing
 * prerequisite and an existing file.
 */
#include "installer/error_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/installer_state_fixture.h"
#include "common/text_printers.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "support/out_stream.h"

namespace kesto {
namespace {

// A step that only supplies the context and code of a failure; Execute does nothing because the
// tests call the error handling directly.
class EventSourceStep : public InstallErrorHandler {
 public:
  ncstring FailureContext() const override { return u"Error registering event source."; }
  // Serves twice: an abort ends with this code, and continueCodes lets the run go on when it holds
  // it.
  std::uint32_t FailureExitCode() const override { return 117; }
  void Execute() override {}
};

// Records the questions and gives the prepared answer.
struct Prompter {
  // Read when the question is asked, so a test may change it between runs.
  int answer = kIdNo;
  struct Question {
    std::uint32_t flags;
    ncstring text;
  };
  // Grows over all runs of one Prompter; a test that makes several runs must count the earlier
  // questions or clear the list.
  std::vector<Question> asked;
  MessagePrompt Function() {
    // Captures this, so the Prompter must outlive the returned function and stay where it is.
    return [this](std::uint32_t flags, std::u16string_view text) {
      asked.push_back({flags, ncstring(text)});
      return answer;
    };
  }
};

struct Outcome {
  ncstring output;
  std::optional<std::uint32_t> exitCode;  // nothing: the run goes on
};

// Only SilentExit is caught; any other exception leaves through the redirect's scope and fails the
// test. The output is read after the catch, so an aborted run also yields what it printed before
// the exit.
template <class F>
Outcome RunPolicy(F policy) {
  // Declared before the redirect that refers to it, so it is destroyed after it.
  StringOutStream out;
  StdOutRedirect redirect(out);
  Outcome outcome;
  try {
    policy();
  } catch (const SilentExit& exit) {
    outcome.exitCode = exit.exitCode;
  }
  outcome.output = out.Text();
  return outcome;
}

const std::u16string_view kEventSourceMessage = u"Error registering event source.\nAccess is denied.";
// The same message as in the output, but without the "Warning: " or "ERROR: " prefix and followed
// by the question.
const std::u16string_view kContinueQuestion =
    u"Error registering event source.\nAccess is denied.\n\nDo you want to continue with the installation anyway?";

// The defaults describe an unattended run without any option that ends without an exit code, so
// each row names only what differs.
struct PolicyCase {
  const char* name;
  bool force = false;
  bool interactive = false;
  std::uint8_t abortOnWarnings = 0;
  std::set<std::uint32_t> continueCodes = {};
  int answer = kIdNo;
  std::u16string_view output;
  std::optional<std::uint32_t> exitCode = {};
  bool asked = false;
};

std::vector<PolicyCase> ApplyCases() {
  // The note about -force belongs to unattended aborts without abortOnWarnings; once the user was
  // asked, or warnings abort, the shorter text below is expected.
  const std::u16string_view aborted =
      u"ERROR: Error registering event source.\nAccess is denied.\n"
      u"Note: Use the -force parameter to continue despite failure\nAborting...\n\n";
  const std::u16string_view warned = u"Warning: Error registering event source.\nAccess is denied.\n";
  const std::u16string_view abortedQuietly = u"ERROR: Error registering event source.\nAccess is denied.\nAborting...\n\n";
  // With code 117, the list {105, 117} turns the error into a warning while {105} alone still
  // aborts. An answer of -1, for a box that was not shown, must abort just as "No" does, and force
  // wins over interactive so that nothing is asked.
  return {
      {.name = "UnattendedAborts", .output = aborted, .exitCode = 117},
      {.name = "AbortOnWarningLeavesOutTheNote", .abortOnWarnings = 1, .output = abortedQuietly, .exitCode = 117},
      {.name = "ForceWarns", .force = true, .output = warned},
      {.name = "ListedCodeWarns", .continueCodes = {105, 117}, .output = warned},
      {.name = "OtherListedCodeAborts", .continueCodes = {105}, .output = aborted, .exitCode = 117},
      {.name = "InteractiveYes", .interactive = true, .answer = kIdYes, .output = warned, .asked = true},
      {.name = "InteractiveNo", .interactive = true, .answer = kIdNo, .output = abortedQuietly, .exitCode = 117, .asked = true},
      {.name = "InteractiveBoxNotShown", .interactive = true, .answer = -1, .output = abortedQuietly, .exitCode = 117,
       .asked = true},
      {.name = "InteractiveForceAsksNothing", .force = true, .interactive = true, .output = warned},
  };
}

// WithParamInterface adds the parameter to a fixture that already has a base; TestWithParam would
// bring in a second ::testing::Test.
class ApplyErrorPolicyTable : public testing::InstallerStateTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(ApplyErrorPolicyTable, OutputExitAndQuestion) {
  const PolicyCase& c = GetParam();
  State().m_force = c.force;
  State().m_interactive = c.interactive;
  State().m_abortOnWarnings = c.abortOnWarnings;
  State().m_continueOnErrorCodes = c.continueCodes;
  EventSourceStep step;
  Prompter prompter;
  prompter.answer = c.answer;
  // The detail comes with blanks and a line end around it; the expected texts hold none of them,
  // so this also checks the trimming.
  const Outcome outcome = RunPolicy([&] { step.HandleError(u" \tAccess is denied.\r\n", prompter.Function()); });
  EXPECT_EQ(outcome.output, c.output);
  EXPECT_EQ(outcome.exitCode, c.exitCode);
  // Going on counts exactly one warning and aborting counts none, which relies on the counter
  // being 0 when the case starts.
  EXPECT_EQ(State().m_warnings, c.exitCode ? 0u : 1u);
  if (c.asked) {
    // ASSERT rather than EXPECT, since the next lines index the first question.
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].flags, kMbYesNo | kMbIconWarning);
    EXPECT_EQ(prompter.asked[0].text, kContinueQuestion);
  } else {
    EXPECT_TRUE(prompter.asked.empty());
  }
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, ApplyErrorPolicyTable, ::testing::ValuesIn(ApplyCases()),
                         [](const ::testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

using ErrorPolicy = testing::InstallerStateTest;

// A period is added only where the trimmed detail lacks one: "Windows error 5" gains it, "Access
// is denied." keeps its own. An empty or blank detail leaves a line with just the period.
TEST_F(ErrorPolicy, MessageEndsWithOnePeriod) {
  // Force keeps each call from aborting, so the one warning line is the whole output.
  State().m_force = true;
  EventSourceStep step;
  Prompter prompter;
  struct {
    std::u16string_view detail;
    std::u16string_view printed;
  } cases[] = {
      {u"Access is denied.", u"Warning: Error registering event source.\nAccess is denied.\n"},
      {u"Windows error 5", u"Warning: Error registering event source.\nWindows error 5.\n"},
      {u"", u"Warning: Error registering event source.\n.\n"},
      {u" \r\n", u"Warning: Error registering event source.\n.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunPolicy([&] { ApplyErrorPolicy(step, step.FailureContext(), c.detail, prompter.Function()); }).output,
              c.printed);
  }
}

// The runs share one state and one Prompter, so their order matters: the counts below include what
// earlier runs left behind.
TEST_F(ErrorPolicy, PrerequisiteFailure) {
  const std::u16string_view message =
      u"This Halvern software version requires Windows Vista, Windows Server 2008, or newer";
  const std::u16string_view question = u"Unsupported Windows version detected.\nInstall anyway?";
  Prompter prompter;
  const auto check = [&] { HandlePrerequisiteFailure(message, question, prompter.Function()); };

  Outcome outcome = RunPolicy(check);
  EXPECT_EQ(outcome.output, ncstring(u"ERROR: ") + message +
                                u"\nNote: Use the -force parameter to continue despite failure\nAborting...\n\n");
  EXPECT_EQ(outcome.exitCode, 130u);
  EXPECT_TRUE(prompter.asked.empty());

  State().m_force = true;
  outcome = RunPolicy(check);
  EXPECT_EQ(outcome.output, ncstring(u"Warning: ") + message + u"\n");
  EXPECT_FALSE(outcome.exitCode);
  // Still 1 after two runs, because the aborted first run counted no warning.
  EXPECT_EQ(State().m_warnings, 1u);
  EXPECT_TRUE(prompter.asked.empty());

  // Interactive: the question has "No" as its default button.
  State().m_force = false;
  State().m_interactive = true;
  State().m_continueOnErrorCodes = {130};  // consulted only for failed steps
  outcome = RunPolicy(check);
  EXPECT_EQ(outcome.output, ncstring(u"ERROR: ") + message + u"\nAborting...\n\n");
  EXPECT_EQ(outcome.exitCode, 130u);
  // The two runs before asked nothing, so this is the first question recorded.
  ASSERT_EQ(prompter.asked.size(), 1u);
  EXPECT_EQ(prompter.asked[0].flags, kMbYesNo | kMbIconWarning | kMbDefButton2);
  EXPECT_EQ(prompter.asked[0].text, question);

  // Only the answer changes; the run now goes on and prints the same text as with force.
  prompter.answer = kIdYes;
  outcome = RunPolicy(check);
  EXPECT_EQ(outcome.output, ncstring(u"Warning: ") + message + u"\n");
  EXPECT_FALSE(outcome.exitCode);
}

// Starts unattended, then turns on interactive and finally force, without resetting the earlier
// settings.
TEST_F(ErrorPolicy, ExistingFile) {
  Prompter prompter;
  const auto check = [&] { HandleExistingFile(u"C:\\K\\Kesto.exe", prompter.Function()); };
  State().m_continueOnErrorCodes = {104};  // not consulted for existing files

  Outcome outcome = RunPolicy(check);
  EXPECT_EQ(outcome.output,
            u"ERROR: The specified file already exists\nNote: Use the -force parameter to continue despite failure\n"
            u"Aborting...\n\n");
  EXPECT_EQ(outcome.exitCode, 104u);

  State().m_interactive = true;
  prompter.answer = kIdYes;
  outcome = RunPolicy(check);
  EXPECT_EQ(outcome.output, u"Warning: The specified file already exists\n");
  EXPECT_FALSE(outcome.exitCode);
  ASSERT_EQ(prompter.asked.size(), 1u);
  // Unlike the prerequisite question, this one sets no default button flag.
  EXPECT_EQ(prompter.asked[0].flags, kMbYesNo | kMbIconWarning);
  EXPECT_EQ(prompter.asked[0].text,
            u"File \"C:\\K\\Kesto.exe\" already exists.\nDo you want it to be overwritten?\nClicking \"Yes\" will "
            u"overwrite the file, clicking \"No\" will abort the installation.");

  prompter.answer = kIdNo;
  EXPECT_EQ(RunPolicy(check).exitCode, 104u);

  State().m_force = true;
  // Drops the two questions of the interactive runs, so that an empty list proves force asked
  // nothing although interactive is still set.
  prompter.asked.clear();
  outcome = RunPolicy(check);
  EXPECT_EQ(outcome.output, u"Warning: The specified file already exists\n");
  EXPECT_TRUE(prompter.asked.empty());
}

}  // namespace
}  // namespace kesto
