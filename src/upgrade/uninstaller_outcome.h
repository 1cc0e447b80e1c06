#pragma once

// What becomes of the installation after the existing installation's uninstaller has finished
// (or could not be run): it goes on, goes on with a warning, is aborted (exit code 107), or needs
// Windows to restart first (exit code 300). Every line goes to standard output; questions and
// errors of an interactive run are message boxes.

#include <cstdint>
#include <functional>
#include <string_view>

#include "driver/error_policy.h"
#include "support/nc_string.h"

namespace kesto {

// The uninstaller's answers to a file it could not move.
inline constexpr std::uint32_t kMoveAnswerIgnore = 0;
inline constexpr std::uint32_t kMoveAnswerRetry = 1;
inline constexpr std::uint32_t kMoveAnswerAbort = 2;

// What the run of the uninstaller left.
struct UninstallRunResult {
  std::uint32_t resultCode = 0;  // 0 when the uninstaller could not be run
  ncstring failureText;          // "Uninstallation failed: ..." when it could not be run
  std::uint32_t answerMode = kMoveAnswerRetry;
  bool inPlace = true;  // the existing installation occupies the target directory
};

// The run's settings and the ways out of this code.
struct UninstallOutcomeContext {
  bool interactive = false;
  bool force = false;
  std::uint8_t abortOnWarnings = 0;
  ncstring existingDisplayName;  // "9.67-69"
  ncstring productName;          // of the restart texts
  ncstring productTitle;         // "Halvern Kesto 9.67-69"
  std::function<void(std::u16string_view line)> printLine;
  MessagePrompt prompt;
  std::function<void(std::uint32_t milliseconds)> sleep;
  // Restarts Windows (the shutdown privilege held around the call): 0, or the Windows error.
  std::function<std::uint32_t()> restartWindows;
  std::uint32_t* warnings = nullptr;
};

// Whether the result asks for a restart: bits 0x4 or 0x10, or 0x2 with the installation in place.
bool RestartNeeded(std::uint32_t resultCode, bool inPlace);

// "Uninstaller failed with exit code 0x..." with the first matching detail; empty up to 0xFFFF.
ncstring FailureTextFromCode(std::uint32_t resultCode);

// Decides and reports; returns when the installation goes on, else ends the run with SilentExit
// (107 or 300).
void HandleUninstallOutcome(UninstallRunResult result, const UninstallOutcomeContext& context);

// Tells the user that Windows must restart before the reinstallation can complete (an interactive
// user may restart at once) and ends the run with SilentExit(300).
[[noreturn]] void RequireRestart(const UninstallOutcomeContext& context);

// The answer to a file the uninstaller could not move. An earlier "ignore" or "abort" holds; else
// a directory other than the target, "-force" or a run that never asks: ignore; an unattended run:
// abort; otherwise the user's answer (askUser).
std::uint32_t DecideMoveAnswer(std::uint32_t answerMode, bool inPlace, bool force, bool neverQueryUser,
                               bool interactive, const std::function<std::uint32_t()>& askUser);

}  // namespace kesto
