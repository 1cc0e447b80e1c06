#pragma once

// The one way failures that may be passed over are decided: "-force", "-continueOnError",
// "-abortOnWarning" and, in interactive mode, the user's answer to a Yes/No question.

#include <cstdint>
#include <functional>
#include <string_view>

#include "support/nc_string.h"
#include "support/no_copy.h"

namespace kesto {

// Asks a question in the installer's message box: flags and text, returns the button pressed
// (ShowInstallerMessage; tests inject the answers).
using MessagePrompt = std::function<int(std::uint32_t flags, std::u16string_view text)>;

// The prompt of a real run: the installer's message box.
const MessagePrompt& InstallerPrompt();

// The ending every decision shares: prints "ERROR: " or "Warning: " and the text. A failure passed
// over sets bit 1 of m_warnings and returns; otherwise the "-force" note (unattended and without
// an "-abortOnWarning" mask), "Aborting..." and an empty line are printed and the run ends with
// SilentExit(exitCode).
void FinishDecision(bool abort, std::u16string_view printed, std::uint32_t exitCode);

// The description of one installation step, for the error policy.
class InstallErrorHandler : NoCopy {
 public:
  virtual ~InstallErrorHandler() = default;
  // What failed, as a sentence ("Error registering event source.").
  virtual ncstring FailureContext() const = 0;
  // Advice for the person reading the report; the policy does not print it.
  virtual ncstring FailureAdvice() const { return {}; }
  // The code that ends the run when the failure is not passed over.
  virtual std::uint32_t FailureExitCode() const = 0;
  // Carries out the step.
  virtual void Execute() = 0;

  // ApplyErrorPolicy with this step's context and the detail.
  void HandleError(std::u16string_view detail) const;
  void HandleError(std::u16string_view detail, const MessagePrompt& prompt) const;

 protected:
  InstallErrorHandler() = default;
};

// Returns when the run goes on (bit 1 of m_warnings is then set); otherwise prints the failure and
// ends the run with SilentExit(handler.FailureExitCode()).
void ApplyErrorPolicy(const InstallErrorHandler& handler, std::u16string_view context, std::u16string_view detail);
void ApplyErrorPolicy(const InstallErrorHandler& handler, std::u16string_view context, std::u16string_view detail,
                      const MessagePrompt& prompt);

// The same for a failed prerequisite (exit code 130); the question defaults to "No".
void HandlePrerequisiteFailure(std::u16string_view message, std::u16string_view question);
void HandlePrerequisiteFailure(std::u16string_view message, std::u16string_view question, const MessagePrompt& prompt);

// The same for a destination file that already exists (exit code 104): returns when the file may
// be overwritten.
void HandleExistingFile(std::u16string_view path);
void HandleExistingFile(std::u16string_view path, const MessagePrompt& prompt);

}  // namespace kesto
