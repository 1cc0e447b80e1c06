#include "driver/elevation.h"

#include "driver/exit_codes.h"
#include "driver/message_flags.h"
#include "driver/not_built.h"
#include "driver/run_exit.h"
#include "support/error_text.h"
#include "support/out_stream.h"

namespace kesto {

ncstring AdminTestFailureEntry(std::u16string_view callName, std::uint32_t error) {
  return ncstring(u"NoCrtIsElevatedAdmin(): Could not determine user rights: ") +
         DescribeErrorWithCode(kErrorKindWindows, error, callName);
}

void ElevateIfNeeded(bool interactive, bool relaunchAllowed, [[maybe_unused]] const ExitCodeSummaryFunction& summary,
                     const AdminRightsTest& test, const MessagePrompt& prompt) {
  bool isAdmin = false;
  OpCx context;
  if (!test(isAdmin, context)) {
    ncstring message(u"Could not check if current process has administrative rights:");
    for (const ncstring& entry : context.Entries()) {
      message += u"\n- ";
      message += entry;
    }
    throw WStrException(std::move(message));
  }
  if (isAdmin) return;

  if (interactive && relaunchAllowed) {
    // The elevated copy is started through the "runas" verb and waited for; its exit code and
    // summary are then reported. That part of the installer is not in this build.
    StepNotBuilt(u"the relaunch as administrator");
  }

  OutStream& out = StdOut();
  out.Write(u"ERROR: This program requires administrative rights");
  out.EndLine();
  if (interactive) prompt(kMbIconError, u"This program requires administrative rights.");
  throw SilentExit{exit_code::kInsufficientPrivileges};
}

}  // namespace kesto
