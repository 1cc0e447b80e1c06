/*
 * Supplies the Windows parts of the elevation decision: the rights test, the message box and the
 * relaunch, which the short ElevateIfNeeded passes to the general one.
 */
#include "driver/elevation_win.h"

#include <windows.h>

#include "installer/installer_message.h"
#include "support/child_process_win.h"

namespace kesto {

bool NoCrtIsElevatedAdmin(bool& result, OpCx& context) {
  BYTE sid[68];  // SECURITY_MAX_SID_SIZE
  DWORD sidSize = sizeof(sid);
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize)) {
    context.AddContext(AdminTestFailureEntry(u"CreateWellKnownSid()", GetLastError()));
    return false;
  }
  BOOL member = FALSE;
  // A null token stands for the caller's own. Under UAC an administrator's unelevated token holds
  // the group for denial only, so member is then FALSE.
  if (!CheckTokenMembership(nullptr, sid, &member)) {
    context.AddContext(AdminTestFailureEntry(u"CheckTokenMembership()", GetLastError()));
    return false;
  }
  result = member != FALSE;
  return true;
}

void ElevateIfNeeded(bool interactive, bool relaunchAllowed, const ExitCodeSummaryFunction& summary) {
  // Six arguments select the general overload, so this is not a recursive call.
  ElevateIfNeeded(interactive, relaunchAllowed, summary, NoCrtIsElevatedAdmin,
                  [](std::uint32_t flags, std::u16string_view text) { return ShowInstallerMessage(flags, text); },
                  [](std::uint32_t& exitCode, NcErr& error, std::u16string_view extraArguments) {
                    return RelaunchCurrentProcessAsAdmin_WaitExit(exitCode, error, extraArguments);
                  });
}

}  // namespace kesto
