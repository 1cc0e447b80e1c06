/*
 * Turns what an uninstaller run left into one of three ends: a return, after which the
 * installation goes on, a SilentExit for a failure, or a SilentExit for a needed restart.
 * HandleUninstallOutcome looks at an aborted move first, then at a failure, which "-force" or the
 * user can lower to a warning, and at the restart last. Output, questions, the pause and the
 * restart itself go through the callbacks of the context, so those that are used must be set.
 * DecideMoveAnswer stands apart: it is asked while the uninstaller is still running.
 */
#include "upgrade/uninstaller_outcome.h"

#include "installer/exit_codes.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "support/exceptions.h"
#include "support/number_text.h"

namespace kesto {
namespace {

constexpr std::u16string_view kMoveFailed = u"Uninstaller failed to move all files to temporary location";
constexpr std::u16string_view kForceNote = u"Note: Use the -force parameter to continue despite failure";
constexpr std::uint32_t kYesAnswer = 6;

[[noreturn]] void Abort(const UninstallOutcomeContext& context, std::uint32_t exitCode) {
  context.printLine(u"Aborting...");
  context.printLine(u"");
  throw SilentExit{exitCode};
}

// "-force" only lowers a failure to a warning, so the hint is left out when warnings abort the run
// too.
bool MayNoteForce(const UninstallOutcomeContext& context) { return !context.interactive && context.abortOnWarnings == 0; }

}  // namespace

bool IsDocumentedResult(std::uint32_t resultCode) { return (resultCode & ~kDocumentedResultBits) == 0; }

bool RestartNeeded(std::uint32_t resultCode, bool inPlace) {
  // Without this test an access violation, 0xC0000005, would pass for a restart request, because
  // its bit 0x4 is set.
  if (!IsDocumentedResult(resultCode)) return false;
  return resultCode != 0 && ((resultCode & 0x14) != 0 || (inPlace && (resultCode & 0x2) != 0));
}

ncstring FailureTextFromCode(std::uint32_t resultCode) {
  const bool documented = IsDocumentedResult(resultCode);
  // 0x14 yields no text; 3 does, because bit 0 is not documented, and so does 0x10000, which is
  // above 0xFFFF.
  if (resultCode <= 0xFFFF && documented) return {};
  ncstring text = ncstring(u"Uninstaller failed with exit code 0x") + HexText(resultCode, 1);
  // Tested first because the low bits of an exception's code may coincide with failure bits. Of
  // several failure bits the first one tested names the detail, and 0x100000 alone keeps the bare
  // text.
  if (resultCode >= 0xC0000000) {
    text += u": The uninstaller ended abnormally";
  } else if (resultCode & 0x20000) {
    text += u": Exception caught";
  } else if (resultCode & 0x10000) {
    text += u": Failed to delete the main file";
  } else if (resultCode & 0x80000) {
    text += u": Loading uninstallation information failed";
  } else if (resultCode & 0x40000) {
    text += u": Usage error";
  } else if (!documented) {
    text += u": Unknown result code";
  }
  return text;
}

void HandleUninstallOutcome(UninstallRunResult result, const UninstallOutcomeContext& context) {
  const bool restart = RestartNeeded(result.resultCode, result.inPlace);
  // A documented code up to 0xFFFF leaves the text the caller stored, which is how a run that
  // failed with an exception, and so has code 0, keeps its reason.
  if (result.resultCode > 0xFFFF || !IsDocumentedResult(result.resultCode)) {
    result.failureText = FailureTextFromCode(result.resultCode);
  }

  if (result.answerMode == kMoveAnswerAbort) {
    context.printLine(ncstring(u"ERROR: ") + kMoveFailed);
    if (MayNoteForce(context)) context.printLine(kForceNote);
    if (result.failureText.empty()) {
      context.printLine(u"Uninstallation reverted successfully");
    } else {
      // True when 0x100000 is the only bit set above the low 16, as in 0x100004. The text would
      // then add just the number to a sentence that already says the reverting failed.
      if ((result.resultCode >> 16) == 0x0010) result.failureText.clear();
      ncstring reverting = ncstring(u"Reverting ") + context.existingDisplayName + u" uninstallation failed";
      if (!result.failureText.empty()) reverting += ncstring(u": ") + result.failureText;
      context.printLine(ncstring(u"ERROR: ") + reverting);
      context.printLine(u"Note: installation is in an inconsistent state");
      if (context.interactive) {
        ncstring box = reverting;
        // The text starts with "Reverting", so it is never empty and back() is valid; the test
        // avoids a second full stop.
        if (box.view().back() != u'.') box += u".";
        box += u"\n\nInstallation is in an inconsistent state.";
        context.prompt(kMbIconError, box.view());
      }
    }
    Abort(context, exit_code::kUninstallFailed);
  }

  if (result.answerMode == kMoveAnswerIgnore) context.printLine(ncstring(u"Warning: ") + kMoveFailed);

  if (!result.failureText.empty()) {
    // With "-force" nothing is asked; an unattended run without it stays an error. In the question
    // the second button, No, is the default.
    bool error = !context.force;
    if (error && context.interactive) {
      const int answer = context.prompt(kMbYesNo | kMbIconWarning | kMbDefButton2,
                                        (result.failureText + u"\n\nDo you want to continue with the installation anyway?").view());
      error = answer != static_cast<int>(kYesAnswer);
    }
    context.printLine(ncstring(error ? u"ERROR: " : u"Warning: ") + result.failureText);
    if (error) {
      if (MayNoteForce(context)) context.printLine(kForceNote);
      Abort(context, exit_code::kUninstallFailed);
    }
    // Reached only when the failure was accepted, so it is recorded as a warning.
    if (context.warnings != nullptr) *context.warnings |= 1;
  }

  // An accepted failure does not cancel the need for a restart. RequireRestart never returns, so
  // the pause below belongs to runs that go on.
  if (restart) RequireRestart(context);
  context.sleep(3000);
}

void RequireRestart(const UninstallOutcomeContext& context) {
  bool restartNow = false;
  if (context.interactive) {
    const ncstring text = ncstring(u"Windows must be restarted before ") + context.productName +
                          u" reinstallation can complete.\nPlease re-run the " + context.productTitle +
                          u" installer after Windows restarts.\n\nDo you want to restart now?";
    // The question comes before the output, but the restart after it, so the lines are written
    // before Windows begins to close programs.
    restartNow = context.prompt(kMbYesNo | kMbIconError | kMbDefButton2, text.view()) == static_cast<int>(kYesAnswer);
  }
  context.printLine(ncstring(u"ERROR: Windows must be restarted before ") + context.productName +
                    u" reinstallation can complete");
  context.printLine(ncstring(u"Please re-run the ") + context.productTitle + u" installer after Windows restarts");
  context.printLine(u"Aborting...");
  context.printLine(u"");
  if (restartNow) {
    // ExitWindowsEx only starts the shutdown and returns, so the run still has to end by the
    // exception below.
    const std::uint32_t error = context.restartWindows();
    if (error != 0) {
      const ncstring text = ncstring(u"Restarting Windows failed: ") +
                            WinApiError(error, ncstring(u"ExitWindowsEx()")).Description() +
                            u"\n\nPlease restart Windows manually.";
      context.prompt(kMbIconError, text.view());
    }
  }
  throw SilentExit{exit_code::kRestartRequired};
}

std::uint32_t DecideMoveAnswer(std::uint32_t answerMode, bool inPlace, bool force, bool neverQueryUser,
                               bool interactive, const std::function<std::uint32_t()>& askUser) {
  if (answerMode != kMoveAnswerRetry) return answerMode;
  // Tested before the unattended case: an unattended run with "-force" ignores the file, one
  // without it aborts.
  if (!inPlace || force || neverQueryUser) return kMoveAnswerIgnore;
  if (!interactive) return kMoveAnswerAbort;
  return askUser();
}

}  // namespace kesto
