/*
 * Runs HandleUninstallOutcome and DecideMoveAnswer against tables of cases and checks what the
 * user would read, be asked and get as an exit code. For the first, a row gives a result and the
 * run's settings; a Recorder turns them into a context whose callbacks store printed lines, boxes,
 * pauses and restarts instead of performing them, and return scripted answers. The handler ends a
 * run by throwing SilentExit, so a row expects either an exit code or a normal return.
 * DecideMoveAnswer needs no recorder: its rows check the answer and whether the user was asked.
 */
#include "upgrade/uninstaller_outcome.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "installer/run_exit.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

// The values of IDYES and IDNO, written out because windows.h is not included here.
constexpr int kYes = 6;
constexpr int kNo = 7;

// One outcome: the uninstaller's result, the run's settings, the user's answers; what is printed,
// asked and done.
struct OutcomeCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores. The rows use designated initializers, which must follow the order of
  // these members.
  const char* name;
  UninstallRunResult result;
  bool interactive = false;
  bool force = false;
  std::uint8_t abortOnWarnings = 0;
  // Given to the boxes in the order they appear. A box that only informs needs no entry.
  std::vector<int> answers = {};
  // What the restart callback returns: 0 for a restart under way, else the Windows error that the
  // second box describes.
  std::uint32_t restartError = 0;
  // Expected:
  std::u16string lines = {};  // each line ended by "\n"
  // In the table 107 ends a failed uninstallation and 300 a needed restart.
  std::optional<std::uint32_t> exitCode = std::nullopt;  // nothing: the installation goes on
  std::vector<std::u16string> boxes = {};
  bool restarted = false;
  // Not the number of "Warning:" lines: IgnoredFiles prints one and still expects 0, while a
  // failure passed over by force or by the user's yes counts 1.
  std::uint32_t warnings = 0;
};

// Must stay in place and outlive the context it makes, whose callbacks hold its address and whose
// warning counter points into it.
struct Recorder {
  std::u16string lines;
  std::vector<std::u16string> boxes;
  std::vector<std::uint32_t> flags;
  std::deque<int> answers;
  std::vector<std::uint32_t> sleeps;
  bool restarted = false;
  std::uint32_t warnings = 0;

  UninstallOutcomeContext Context(const OutcomeCase& c) {
    answers.assign(c.answers.begin(), c.answers.end());
    UninstallOutcomeContext context;
    context.interactive = c.interactive;
    context.force = c.force;
    context.abortOnWarnings = c.abortOnWarnings;
    // The expected texts spell these values out, as in "Reverting 9.67-69 uninstallation failed",
    // so both have to change together.
    context.existingDisplayName = u"9.67-69";
    context.productName = u"Halvern Kesto";
    context.productTitle = u"Halvern Kesto 9.67-69";
    // The added line end means that one call whose text ends in a line break and a call followed
    // by an empty line are recorded alike.
    context.printLine = [this](std::u16string_view line) { lines += std::u16string(line) + u"\n"; };
    context.prompt = [this](std::uint32_t boxFlags, std::u16string_view text) {
      boxes.emplace_back(text);
      flags.push_back(boxFlags);
      // 1 is neither kYes nor kNo. It serves boxes that only inform: RestartFailed scripts one
      // answer for its question, and the box about the error gets this value.
      if (answers.empty()) return 1;
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    };
    // Only noted, so that no test really waits the three seconds.
    context.sleep = [this](std::uint32_t milliseconds) { sleeps.push_back(milliseconds); };
    // The error is copied into the callback, which therefore does not depend on the case; the
    // recorder itself is still reached through its address.
    context.restartWindows = [this, error = c.restartError] {
      restarted = true;
      return error;
    };
    context.warnings = &warnings;
    return context;
  }
};

// The defaults stand for an uninstaller that ran in place, with no earlier answer to hold to and
// no failure text. A failure text makes the outcome a failure even with code 0, as the NotRun
// cases show.
UninstallRunResult Result(std::uint32_t code, std::uint32_t answerMode = kMoveAnswerRetry, bool inPlace = true,
                          const char16_t* failureText = u"") {
  UninstallRunResult result;
  result.resultCode = code;
  result.answerMode = answerMode;
  result.inPlace = inPlace;
  result.failureText = failureText;
  return result;
}

// Closes the expected lines of every case that has an exit code, be it 107 or 300.
const std::u16string kAborting = u"Aborting...\n\n";
// Expected only after an unattended failure without force and with abortOnWarnings at 0. After an
// abort it follows the line about the files, before the result of the revert.
const std::u16string kNote = u"Note: Use the -force parameter to continue despite failure\n";
const std::u16string kRestartLines =
    u"ERROR: Windows must be restarted before Halvern Kesto reinstallation can complete\n"
    u"Please re-run the Halvern Kesto 9.67-69 installer after Windows restarts\n" +
    kAborting;
// Asked only in interactive cases, in addition to kRestartLines. Whatever the answer, the run ends
// with 300; a yes only adds the call to restartWindows.
const std::u16string kRestartQuestion =
    u"Windows must be restarted before Halvern Kesto reinstallation can complete.\nPlease re-run the Halvern Kesto "
    u"9.67-69 installer after Windows restarts.\n\nDo you want to restart now?";

// The box after a failed restart, with the error described as every Windows call failure is.
std::u16string RestartFailedBox(std::uint32_t error) {
  // The description is computed rather than spelled out, so the expectation does not depend on the
  // wording it has on a given system.
  return u"Restarting Windows failed: " + std::u16string(WinApiError(error, ncstring(u"ExitWindowsEx()")).Description()) +
         u"\n\nPlease restart Windows manually.";
}

class UninstallOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(UninstallOutcome, LinesBoxesAndEnding) {
  const OutcomeCase& c = GetParam();
  Recorder recorder;
  std::optional<std::uint32_t> exitCode;
  // Only SilentExit is an expected ending. Another exception leaves the test body and is reported
  // by the framework as a failure.
  try {
    HandleUninstallOutcome(c.result, recorder.Context(c));
  } catch (const SilentExit& exit) {
    exitCode = exit.exitCode;
  }
  EXPECT_EQ(recorder.lines, c.lines);
  // Compares optionals, so an exit with code 0 would not pass for an installation that goes on.
  EXPECT_EQ(exitCode, c.exitCode);
  EXPECT_EQ(recorder.boxes, c.boxes);
  EXPECT_EQ(recorder.restarted, c.restarted);
  EXPECT_EQ(recorder.warnings, c.warnings);
  // The installation goes on after a pause of three seconds, and only then.
  EXPECT_EQ(recorder.sleeps, exitCode ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{3000});
}

// Rows with several bits fix which detail is named. 0x30000 is 0x20000 plus 0x10000 and gives the
// exception; 0xD0000 is 0x80000, 0x40000 and 0x10000 and gives the main file; 0xC0000 gives the
// loading failure; 0x140000 gives the usage error. The order is thus 0x20000, 0x10000, 0x80000,
// 0x40000, while 0x100000 alone has no detail. A failure is dealt with before a restart: 0x20004
// with force first prints the warning for 0x20000, then ends with 300 for bit 0x4.
INSTANTIATE_TEST_SUITE_P(
    Cases, UninstallOutcome,
    ::testing::ValuesIn(std::vector<OutcomeCase>{
        {.name = "Removed", .result = Result(0), .lines = u""},
        {.name = "RestartBitOutsideTheTarget", .result = Result(2, kMoveAnswerRetry, false), .lines = u""},
        {.name = "RestartBitInPlace", .result = Result(2), .lines = kRestartLines, .exitCode = 300},
        {.name = "RestartBit4Anywhere", .result = Result(4, kMoveAnswerRetry, false), .lines = kRestartLines,
         .exitCode = 300},
        {.name = "ExceptionUnattended",
         .result = Result(0x20000),
         .lines = u"ERROR: Uninstaller failed with exit code 0x20000: Exception caught\n" + kNote + kAborting,
         .exitCode = 107},
        {.name = "ExceptionWithForce",
         .result = Result(0x20000),
         .force = true,
         .lines = u"Warning: Uninstaller failed with exit code 0x20000: Exception caught\n",
         .warnings = 1},
        {.name = "FirstDetailWins",
         .result = Result(0x30000),
         .lines = u"ERROR: Uninstaller failed with exit code 0x30000: Exception caught\n" + kNote + kAborting,
         .exitCode = 107},
        {.name = "EachDetail",
         .result = Result(0xD0000),
         .abortOnWarnings = 1,  // no note
         .lines = u"ERROR: Uninstaller failed with exit code 0xD0000: Failed to delete the main file\n" + kAborting,
         .exitCode = 107},
        {.name = "LoadingDetail",
         .result = Result(0xC0000),
         .force = true,
         .lines = u"Warning: Uninstaller failed with exit code 0xC0000: Loading uninstallation information failed\n",
         .warnings = 1},
        {.name = "UsageDetailAndNone",
         .result = Result(0x140000),
         .force = true,
         .lines = u"Warning: Uninstaller failed with exit code 0x140000: Usage error\n",
         .warnings = 1},
        // Results no uninstaller reports are failures, never a restart: a crash's code has bit 0x4,
        // abort()'s 3 bit 0x2 (a restart in place, were they read as results).
        {.name = "CrashCodeIsAFailureNotARestart",
         .result = Result(0xC0000005),
         .lines = u"ERROR: Uninstaller failed with exit code 0xC0000005: The uninstaller ended abnormally\n" + kNote +
                  kAborting,
         .exitCode = 107},
        {.name = "StackCheckCodeWithForce",
         .result = Result(0xC0000409),
         .force = true,
         .lines = u"Warning: Uninstaller failed with exit code 0xC0000409: The uninstaller ended abnormally\n",
         .warnings = 1},
        {.name = "AbortCallIsAFailureNotARestart",
         .result = Result(3),
         .lines = u"ERROR: Uninstaller failed with exit code 0x3: Unknown result code\n" + kNote + kAborting,
         .exitCode = 107},
        {.name = "UndocumentedHighBitKeepsItsDetail",
         .result = Result(0x1020000),
         .lines = u"ERROR: Uninstaller failed with exit code 0x1020000: Exception caught\n" + kNote + kAborting,
         .exitCode = 107},
        {.name = "UndocumentedAfterAbortIsAFailedRevert",
         .result = Result(0xC0000005, kMoveAnswerAbort),
         .lines = u"ERROR: Uninstaller failed to move all files to temporary location\n" + kNote +
                  u"ERROR: Reverting 9.67-69 uninstallation failed: Uninstaller failed with exit code 0xC0000005: The "
                  u"uninstaller ended abnormally\nNote: installation is in an inconsistent state\n" +
                  kAborting,
         .exitCode = 107},
        {.name = "AbortRevertedWell",
         .result = Result(0, kMoveAnswerAbort),
         .lines = u"ERROR: Uninstaller failed to move all files to temporary location\n" + kNote +
                  u"Uninstallation reverted successfully\n" + kAborting,
         .exitCode = 107},
        {.name = "AbortRevertFailedWithoutDetail",
         .result = Result(0x100000, kMoveAnswerAbort),
         .lines = u"ERROR: Uninstaller failed to move all files to temporary location\n" + kNote +
                  u"ERROR: Reverting 9.67-69 uninstallation failed\nNote: installation is in an inconsistent state\n" +
                  kAborting,
         .exitCode = 107},
        {.name = "AbortRevertFailedInteractive",
         .result = Result(0x120000, kMoveAnswerAbort),
         .interactive = true,
         .lines = u"ERROR: Uninstaller failed to move all files to temporary location\n"
                  u"ERROR: Reverting 9.67-69 uninstallation failed: Uninstaller failed with exit code 0x120000: "
                  u"Exception caught\nNote: installation is in an inconsistent state\n" +
                  kAborting,
         .exitCode = 107,
         .boxes = {u"Reverting 9.67-69 uninstallation failed: Uninstaller failed with exit code 0x120000: Exception "
                   u"caught.\n\nInstallation is in an inconsistent state."}},
        {.name = "AbortAfterAFailureEndingWithAFullStop",
         .result = Result(0, kMoveAnswerAbort, true, u"Uninstallation failed: Access is denied."),
         .interactive = true,
         .lines = u"ERROR: Uninstaller failed to move all files to temporary location\n"
                  u"ERROR: Reverting 9.67-69 uninstallation failed: Uninstallation failed: Access is denied.\n"
                  u"Note: installation is in an inconsistent state\n" +
                  kAborting,
         .exitCode = 107,
         .boxes = {u"Reverting 9.67-69 uninstallation failed: Uninstallation failed: Access is denied.\n\n"
                   u"Installation is in an inconsistent state."}},
        {.name = "IgnoredFiles", .result = Result(0, kMoveAnswerIgnore, false),
         .lines = u"Warning: Uninstaller failed to move all files to temporary location\n"},
        {.name = "IgnoredFilesAndARestart", .result = Result(2, kMoveAnswerIgnore),
         .lines = u"Warning: Uninstaller failed to move all files to temporary location\n" + kRestartLines,
         .exitCode = 300},
        {.name = "NotRunInteractiveAnsweredYes",
         .result = Result(0, kMoveAnswerRetry, true, u"Uninstallation failed: CreateProcess(): Windows error 2"),
         .interactive = true,
         .answers = {kYes},
         .lines = u"Warning: Uninstallation failed: CreateProcess(): Windows error 2\n",
         .boxes = {u"Uninstallation failed: CreateProcess(): Windows error 2\n\nDo you want to continue with the "
                   u"installation anyway?"},
         .warnings = 1},
        {.name = "NotRunInteractiveAnsweredNo",
         .result = Result(0, kMoveAnswerRetry, true, u"Uninstallation failed: CreateProcess(): Windows error 2"),
         .interactive = true,
         .answers = {kNo},
         .lines = u"ERROR: Uninstallation failed: CreateProcess(): Windows error 2\n" + kAborting,
         .exitCode = 107,
         .boxes = {u"Uninstallation failed: CreateProcess(): Windows error 2\n\nDo you want to continue with the "
                   u"installation anyway?"}},
        {.name = "RestartDeclined", .result = Result(0x10), .interactive = true, .answers = {kNo},
         .lines = kRestartLines, .exitCode = 300, .boxes = {kRestartQuestion}},
        {.name = "RestartAccepted", .result = Result(0x4), .interactive = true, .answers = {kYes},
         .lines = kRestartLines, .exitCode = 300, .boxes = {kRestartQuestion}, .restarted = true},
        {.name = "RestartFailed", .result = Result(0x4), .interactive = true, .answers = {kYes},
         .restartError = 1314, .lines = kRestartLines, .exitCode = 300,
         .boxes = {kRestartQuestion, RestartFailedBox(1314)},
         .restarted = true},
        {.name = "ForcedFailureThenRestart", .result = Result(0x20004), .force = true,
         .lines = u"Warning: Uninstaller failed with exit code 0x20004: Exception caught\n" + kRestartLines,
         .exitCode = 300, .warnings = 1},
    }),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

struct AnswerCase {
  std::uint32_t answerMode;
  // In the order of DecideMoveAnswer's parameters. All four are bool, so a swapped pair would
  // still compile.
  bool inPlace, force, neverQueryUser, interactive;
  // What the user would answer if asked. In the rows that expect no question it differs from the
  // expected answer, so a wrongly used reply shows.
  std::uint32_t user;
  std::uint32_t expected;
  bool asked;
};

// The rows also fix which rule comes first. An earlier abort holds even with force. With the mode
// still at retry, a run out of place, force or neverQueryUser each give ignore, the last even when
// interactive; force does so in an unattended run too, which otherwise aborts. Only an interactive
// run in place with neither setting reaches the user, whose retry is passed on as it is.
TEST(MoveAnswer, EarlierAnswersHoldElseTheRulesElseTheUser) {
  const AnswerCase cases[] = {
      {kMoveAnswerIgnore, true, false, false, true, kMoveAnswerAbort, kMoveAnswerIgnore, false},
      {kMoveAnswerAbort, true, true, false, true, kMoveAnswerIgnore, kMoveAnswerAbort, false},
      {kMoveAnswerRetry, false, false, false, true, kMoveAnswerAbort, kMoveAnswerIgnore, false},
      {kMoveAnswerRetry, true, true, false, false, kMoveAnswerAbort, kMoveAnswerIgnore, false},
      {kMoveAnswerRetry, true, false, true, true, kMoveAnswerAbort, kMoveAnswerIgnore, false},
      {kMoveAnswerRetry, true, false, false, false, kMoveAnswerIgnore, kMoveAnswerAbort, false},
      {kMoveAnswerRetry, true, false, false, true, kMoveAnswerRetry, kMoveAnswerRetry, true},
      {kMoveAnswerRetry, true, false, false, true, kMoveAnswerIgnore, kMoveAnswerIgnore, true},
  };
  for (const AnswerCase& c : cases) {
    bool asked = false;
    const std::uint32_t answer = DecideMoveAnswer(c.answerMode, c.inPlace, c.force, c.neverQueryUser, c.interactive,
                                                  [&] {
                                                    // Set inside the callback, so that a question put to
                                                    // the user is noticed even if its reply is then
                                                    // dropped.
                                                    asked = true;
                                                    return c.user;
                                                  });
    EXPECT_EQ(answer, c.expected) << "mode " << c.answerMode << " inPlace " << c.inPlace << " force " << c.force;
    EXPECT_EQ(asked, c.asked);
  }
}

}  // namespace
}  // namespace kesto
