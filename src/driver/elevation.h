#pragma once

// Administrator rights: an administrator goes on; anyone else is refused (unattended runs and
// runs with "-noRelaunch") or, in an interactive run, the installer restarts itself elevated.

#include <cstdint>
#include <functional>
#include <string_view>

#include "installer/error_policy.h"
#include "support/exceptions.h"
#include "support/nc_err.h"

namespace kesto {

// Whether the process is an elevated administrator: false when the test could not be made, with
// the reason added to the context.
using AdminRightsTest = std::function<bool(bool& isAdmin, OpCx& context)>;
// The one-line result summary of an exit code (SummarizeExitCode), printed after the code of the
// elevated copy.
using ExitCodeSummaryFunction = std::function<ncstring(std::uint32_t)>;

// Starts this program again elevated, with the extra arguments in front of its own, and waits for
// it (RelaunchCurrentProcessAsAdmin_WaitExit): true with the copy's exit code, or false with the
// failure in the record (1223 when the user declined).
using RelaunchFunction =
    std::function<bool(std::uint32_t& exitCode, NcErr& error, std::u16string_view extraArguments)>;

// Returns when the process has administrator rights; otherwise ends the run. An interactive run
// that may relaunch starts an elevated copy with "-noRelaunch" and ends with RelaunchExit(its exit
// code), or SilentExit 131 when the user declines the elevation. Any other run is refused with
// "ERROR: This program requires administrative rights" and SilentExit 131. Rights that cannot be
// determined and a relaunch that fails otherwise are exceptions.
void ElevateIfNeeded(bool interactive, bool relaunchAllowed, const ExitCodeSummaryFunction& summary,
                     const AdminRightsTest& test, const MessagePrompt& prompt, const RelaunchFunction& relaunch);

// The context entry of a failed rights test: "NoCrtIsElevatedAdmin(): Could not determine user
// rights: CheckTokenMembership(): Windows error 5: Access is denied."
ncstring AdminTestFailureEntry(std::u16string_view callName, std::uint32_t error);

}  // namespace kesto
