/*
 * Decides whether a failure stops the run. Each entry point forms a first verdict from the
 * options, AskWhetherToAbort may let an interactive user overturn it, and FinishDecision prints
 * the outcome and either returns or throws SilentExit. The overloads without a prompt supply
 * InstallerPrompt(). Options and warning bits live in the shared InstallerState.
 */
#include "installer/error_policy.h"

#include "installer/exit_codes.h"
#include "installer/installer_message.h"
#include "installer/installer_state.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "support/out_stream.h"
#include "support/text_trim.h"

namespace kesto {
namespace {

// Whether the run stops: -force passes over; in interactive mode the user may go on.
bool AskWhetherToAbort(bool abort, std::uint32_t flags, std::u16string_view question, const MessagePrompt& prompt) {
  // The user is asked only if the failure would otherwise abort, and any result but kIdYes keeps
  // the abort. Unattended, the verdict stands as passed in.
  if (abort && InstallerState::Get().m_interactive) abort = prompt(flags, question) != kIdYes;
  return abort;
}

}  // namespace

const MessagePrompt& InstallerPrompt() {
  static const MessagePrompt prompt = [](std::uint32_t flags, std::u16string_view text) {
    return ShowInstallerMessage(flags, text);
  };
  return prompt;
}

void FinishDecision(bool abort, std::u16string_view printed, std::uint32_t exitCode) {
  InstallerState& state = InstallerState::Get();
  OutStream& out = StdOut();
  out.Write(abort ? u"ERROR: " : u"Warning: ");
  out.Write(printed);
  out.EndLine();
  if (!abort) {
    // Or-ed in, so that warning bits set earlier survive.
    state.m_warnings |= exit_code::kWarningErrorsIgnored;
    return;
  }
  if (!state.m_interactive && state.m_abortOnWarnings == 0) {
    out.Write(u"Note: Use the -force parameter to continue despite failure");
    out.EndLine();
  }
  out.Write(u"Aborting...");
  out.EndLine();
  out.EndLine();
  // The callers do not report a refusal themselves; the throw is what keeps the work after them
  // from running.
  throw SilentExit{exitCode};
}

void InstallErrorHandler::HandleError(std::u16string_view detail) const {
  // FailureContext() returns a temporary string that lives until the end of this statement, so the
  // view of it stays valid throughout the call.
  ApplyErrorPolicy(*this, FailureContext(), detail);
}

void InstallErrorHandler::HandleError(std::u16string_view detail, const MessagePrompt& prompt) const {
  ApplyErrorPolicy(*this, FailureContext(), detail, prompt);
}

void ApplyErrorPolicy(const InstallErrorHandler& handler, std::u16string_view context, std::u16string_view detail) {
  ApplyErrorPolicy(handler, context, detail, InstallerPrompt());
}

void ApplyErrorPolicy(const InstallErrorHandler& handler, std::u16string_view context, std::u16string_view detail,
                      const MessagePrompt& prompt) {
  const InstallerState& state = InstallerState::Get();
  const std::uint32_t code = handler.FailureExitCode();
  bool abort = !state.m_force;
  // A code listed for -continueOnError is passed over without a question, even in interactive
  // mode.
  if (state.m_continueOnErrorCodes.contains(code)) abort = false;
  ncstring message(context);
  message += u'\n';
  // Trimmed before the period test, so that "Access is denied. " does not end in two periods.
  message += TrimBlanks(detail);
  if (!message.ends_with(u'.')) message += u'.';
  abort = AskWhetherToAbort(abort, kMbYesNo | kMbIconWarning,
                            message + u"\n\nDo you want to continue with the installation anyway?", prompt);
  FinishDecision(abort, message, code);
}

void HandlePrerequisiteFailure(std::u16string_view message, std::u16string_view question) {
  HandlePrerequisiteFailure(message, question, InstallerPrompt());
}

void HandlePrerequisiteFailure(std::u16string_view message, std::u16string_view question, const MessagePrompt& prompt) {
  // The -continueOnError codes are not consulted here, so in an unattended run only -force passes
  // this over.
  const bool abort =
      AskWhetherToAbort(!InstallerState::Get().m_force, kMbYesNo | kMbIconWarning | kMbDefButton2, question, prompt);
  FinishDecision(abort, message, exit_code::kUnsupportedWindows);
}

void HandleExistingFile(std::u16string_view path) { HandleExistingFile(path, InstallerPrompt()); }

void HandleExistingFile(std::u16string_view path, const MessagePrompt& prompt) {
  const ncstring question = ncstring(u"File \"") + path +
                            u"\" already exists.\nDo you want it to be overwritten?\nClicking \"Yes\" will overwrite "
                            u"the file, clicking \"No\" will abort the installation.";
  const bool abort = AskWhetherToAbort(!InstallerState::Get().m_force, kMbYesNo | kMbIconWarning, question, prompt);
  // The path appears in the question only; the printed line is the same for every file.
  FinishDecision(abort, u"The specified file already exists", exit_code::kFileExists);
}

}  // namespace kesto
