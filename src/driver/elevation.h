#pragma once

// Administrator rights: an administrator goes on; anyone else is refused (unattended runs and
// runs with "-noRelaunch") or, in an interactive run, the installer restarts itself elevated.

#include <cstdint>
#include <functional>
#include <string_view>

#include "driver/error_policy.h"
#include "support/exceptions.h"

namespace kesto {

// Whether the process is an elevated administrator: false when the test could not be made, with
// the reason added to the context.
using AdminRightsTest = std::function<bool(bool& isAdmin, OpCx& context)>;
// The one-line result summary of an exit code (SummarizeExitCode), printed after the code of the
// elevated copy.
using ExitCodeSummaryFunction = std::function<ncstring(std::uint32_t)>;

// Returns when the process has administrator rights; otherwise ends the run (SilentExit 131 after
// "ERROR: This program requires administrative rights", or an exception when the rights cannot
// be determined).
void ElevateIfNeeded(bool interactive, bool relaunchAllowed, const ExitCodeSummaryFunction& summary,
                     const AdminRightsTest& test, const MessagePrompt& prompt);

// The context entry of a failed rights test: "NoCrtIsElevatedAdmin(): Could not determine user
// rights: CheckTokenMembership(): Windows error 5: Access is denied."
ncstring AdminTestFailureEntry(std::u16string_view callName, std::uint32_t error);

}  // namespace kesto
