// The findings of the installation directory's security check: the rich-text prompts, and what
// "-force", an accepted finding, the interactive user and check-only mode make of them.
#include "operations/secure_install_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/installer_state_fixture.h"
#include "installer/exit_codes.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "support/out_stream.h"

namespace kesto {
namespace {

TEST(EscapeRichText, EscapesBracesBackslashesAndLineBreaks) {
  // A carriage return followed by a line feed counts as one break, while each of them alone is a
  // break too: three separators here give three "\line " words. The space ends the control word,
  // so the text after it isn't read as part of its name.
  EXPECT_EQ(EscapeRichText(u"C:\\{a}\r\nb\rc\nd"), u"C:\\\\\\{a\\}\\line b\\line c\\line d");
  // In the reverse order the two characters are no pair, so they give two breaks.
  EXPECT_EQ(EscapeRichText(u"\n\r"), u"\\line \\line ");
  EXPECT_EQ(EscapeRichText(u""), u"");
}

TEST(SecurityPrompts, WholeTexts) {
  // The part shared by the three prompts. It is already rich text, so its backslashes are control
  // words and don't go through the escaping that the path needs.
  const std::u16string vulnerability =
      u"creates a \\b vulnerability \\b0 allowing non-administrative users to gain full control of the system."
      u"\\line\\line ";
  // The path arrives plain and is escaped inside the prompt: E:\Kesto shows up with a doubled
  // backslash. With false as the last argument the hint at the console window is left out; the
  // next prompt passes true and has it.
  EXPECT_EQ(NoAccessControlPrompt(u"E:\\Kesto", kNoAccessControlMessage, false),
            u"{\\r The installation directory \"E:\\\\Kesto\" is \\b insecure\\b0 .\\line Access control is not "
            u"supported by the underlying file system.\\line\\line Installing into this directory " +
                vulnerability +
                u"We highly recommend \\b not \\b0 installing on this file system.\\line Do you want to continue with "
                u"the installation anyway?}");
  // The message with true says "may allow", the one with false, checked at the end of this test,
  // says "allows".
  EXPECT_EQ(InsecureParentsPrompt(u"C:\\K", InsecureParentsMessage(true), true),
            u"{\\r The installation directory \"C:\\\\K\" is \\b insecure\\b0 .\\line Access control on existing "
            u"parent directories may allow unauthorized rename access.\\line\\line See information in the console "
            u"window for details.\\line\\line Installing into this directory " +
                vulnerability +
                u"We highly recommend \\b not \\b0 using this installation directory without fixing permissions on "
                u"its parents.\\line Do you want to install anyway?}");
  // The error text ends in a line break of its own. It is escaped and not trimmed, so it adds one
  // "\line " before the two fixed ones.
  EXPECT_EQ(NotSecuredPrompt(u"C:\\K", u"SetNamedSecurityInfo(): Windows error 5: Access is denied.\r\n"),
            u"{\\r Securing existing installation directory \"C:\\\\K\" failed.\\line SetNamedSecurityInfo(): "
            u"Windows error 5: Access is denied.\\line \\line\\line Installing into an insecure directory " +
                vulnerability +
                u"We highly recommend \\b not \\b0 installing without resolving this issue.\\line Do you want to "
                u"continue with the installation anyway?}");
  EXPECT_EQ(InsecureParentsMessage(false), u"Access control on existing parent directories allows unauthorized rename "
                                           u"access.");
}

// One row of the decision table. The rows are filled by position, so the order of the fields
// matters, and two neighbours of the same type can be swapped without a compiler error.
struct FindingCase {
  const char* name;
  bool force;
  bool interactive;
  // 0 in the rows where no question is expected; there the prompt isn't called and the value is
  // unused.
  int answer;  // the user's button
  std::uint32_t options;
  bool abortOnWarnings;
  // Expected:
  bool asked;
  // 0 and nothing are different outcomes: 0 lets the run go on without a newly accepted finding, a
  // code reports that the user has just accepted it.
  std::optional<std::uint32_t> result;  // nothing: SilentExit(108)
  const char16_t* output;
};

constexpr std::uint32_t kCode = kDirAcceptedInsecure;
const char16_t kMessage[] = u"Access control on existing parent directories allows unauthorized rename access.";

// Combines the installer state fixture with the table parameter, so a row can set the global state
// before the decision is made.
class Finding : public testing::InstallerStateTest, public ::testing::WithParamInterface<FindingCase> {};

TEST_P(Finding, IsDecided) {
  const FindingCase& c = GetParam();
  State().m_force = c.force;
  State().m_interactive = c.interactive;
  // A mask, not a flag: 0xFF sets its low eight bits, 0 lets warnings pass.
  State().m_abortOnWarnings = c.abortOnWarnings ? 0xFF : 0;
  // Collects the flags of each question instead of a mere yes or no, so a second question would
  // fail the comparison as well.
  std::vector<std::uint32_t> asked;
  const MessagePrompt prompt = [&](std::uint32_t flags, std::u16string_view text) {
    asked.push_back(flags);
    EXPECT_EQ(text, u"the question");
    return c.answer;
  };
  StringOutStream out;
  // Stays empty when SilentExit is thrown, because the assignment below is then never reached.
  // That is how an ended run is told from a result of 0.
  std::optional<std::uint32_t> result;
  {
    // The inner scope takes the redirect away before the checks, so output of the test framework
    // doesn't land in the text under test.
    StdOutRedirect redirect(out);
    try {
      result = DecideFinding(kMessage, kCode, u"the question", c.options, prompt);
    } catch (const SilentExit& exit) {
      EXPECT_EQ(exit.exitCode, 108u);
    }
  }
  // Both ways of asking, with and without check-only mode, are expected to use the same flags.
  EXPECT_EQ(asked, c.asked ? std::vector<std::uint32_t>{0x134} : std::vector<std::uint32_t>{});
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(out.Text(), c.output);
}

const char16_t kWarning[] = u"Warning: Installation directory is insecure: Access control on existing parent directories "
                            u"allows unauthorized rename access.\n";
// The note about -force belongs to the plain unattended failure. A user who answered "No" and a
// run that aborts on warnings get the text without it.
const char16_t kErrorWithNote[] =
    u"ERROR: Installation directory is insecure: Access control on existing parent directories allows unauthorized "
    u"rename access.\nNote: Use the -force parameter to continue despite failure\nAborting...\n\n";
const char16_t kErrorWithoutNote[] =
    u"ERROR: Installation directory is insecure: Access control on existing parent directories allows unauthorized "
    u"rename access.\nAborting...\n\n";

// Rows differ from their neighbours in few inputs, which shows what each input decides. A finding
// already present in the options gives 0 with a warning and no question; the same finding accepted
// by "Yes" gives its code. Check-only mode still asks and still ends the run on "No", but prints
// nothing. The names become part of the test names, where spaces aren't allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, Finding,
    ::testing::ValuesIn(std::vector<FindingCase>{
        {"Unattended", false, false, 0, kDirDefaultOptions, false, false, std::nullopt, kErrorWithNote},
        {"UnattendedAbortOnWarning", false, false, 0, kDirDefaultOptions, true, false, std::nullopt, kErrorWithoutNote},
        {"Force", true, false, 0, kDirDefaultOptions, false, false, 0u, kWarning},
        {"AcceptedInTheDialog", false, true, 0, kDirDefaultOptions | kCode, false, false, 0u, kWarning},
        {"InteractiveYes", false, true, kIdYes, kDirDefaultOptions, false, true, kCode, kWarning},
        {"InteractiveNo", false, true, kIdNo, kDirDefaultOptions, false, true, std::nullopt, kErrorWithoutNote},
        {"CheckOnlyYes", false, true, kIdYes, kDirDefaultOptions | kDirCheckOnly, false, true, kCode, u""},
        {"CheckOnlyNo", false, true, kIdNo, kDirDefaultOptions | kDirCheckOnly, false, true, std::nullopt, u""},
    }),
    [](const auto& info) { return std::string(info.param.name); });

using NotSecured = testing::InstallerStateTest;

// Three decisions in a row share one output and one counter, so the order counts: accepted by the
// user, accepted beforehand through the options, then unattended without acceptance. The text
// compared at the end is the sum of all three.
TEST_F(NotSecured, IsAWarningOrTheEnd) {
  StringOutStream out;
  StdOutRedirect redirect(out);
  int asked = 0;
  // Checks the question against the text built by NotSecuredPrompt(), whose exact wording is
  // covered by the prompt test above.
  const MessagePrompt yes = [&](std::uint32_t flags, std::u16string_view text) {
    ++asked;
    EXPECT_EQ(flags, 0x134u);
    EXPECT_EQ(text, NotSecuredPrompt(u"C:\\K", u"E"));
    return kIdYes;
  };
  State().m_interactive = true;
  EXPECT_EQ(DecideNotSecured(u"C:\\K", u"E", kDirDefaultOptions, yes), kDirAcceptedNotSecured);
  EXPECT_EQ(asked, 1);
  // The code returned by the first decision, passed back as an option, silences the question: the
  // result is 0 and the counter stays at 1. The warning is still printed.
  EXPECT_EQ(DecideNotSecured(u"C:\\K", u"E", kDirDefaultOptions | kDirAcceptedNotSecured, yes), 0u);
  EXPECT_EQ(asked, 1);
  // Going on despite the failure leaves a mark in the warnings of the run, apart from the printed
  // line.
  EXPECT_NE(State().m_warnings & exit_code::kWarningErrorsIgnored, 0u);
  State().m_interactive = false;
  // With nobody to ask and no -force, the same input that was a warning before ends the run.
  EXPECT_THROW(DecideNotSecured(u"C:\\K", u"E", kDirDefaultOptions, yes), SilentExit);
  EXPECT_EQ(out.Text(), u"Warning: Securing existing installation directory failed: E\n"
                        u"Warning: Securing existing installation directory failed: E\n"
                        u"ERROR: Securing existing installation directory failed: E\n"
                        u"Note: Use the -force parameter to continue despite failure\nAborting...\n\n");
}

}  // namespace
}  // namespace kesto
