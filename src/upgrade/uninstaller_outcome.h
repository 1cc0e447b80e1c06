#pragma once

// What becomes of the installation after the existing installation's uninstaller has finished
// (or could not be run): it goes on, goes on with a warning, is aborted (exit code 107), or needs
// Windows to restart first (exit code 300). Every line goes to standard output; questions and
// errors of an interactive run are message boxes.

#include <cstdint>
#include <functional>
#include <string_view>

#include "installer/error_policy.h"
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

// The bits an uninstaller's result may carry: 0x2, 0x4 and 0x10 (a restart is needed) and the
// failures 0x10000 to 0x100000. Bit 0 is no result: as an exit code, exactly 1 hands the work to
// another process (kHandedOffExitCode).
inline constexpr std::uint32_t kDocumentedResultBits = 0x2 | 0x4 | 0x10 | 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x100000;
inline constexpr std::uint32_t kHandedOffExitCode = 1;

// Whether the result is one an uninstaller reports: only documented bits. An exception's code
// (0xC0000005 after an access violation, 0xC0000409 after a failed stack check), 3 after abort()
// and every other value are not.
bool IsDocumentedResult(std::uint32_t resultCode);

// Whether the result asks for a restart: bits 0x4 or 0x10, or 0x2 with the installation in place;
// never a result that is not documented.
bool RestartNeeded(std::uint32_t resultCode, bool inPlace);

// "Uninstaller failed with exit code 0x..." with the first matching detail; empty for documented
// results up to 0xFFFF. A result that is not documented is a failure: an exception's code
// (0xC0000000 and above) reads ": The uninstaller ended abnormally", any other ": Unknown result
// code" unless a failure bit names its detail.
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
