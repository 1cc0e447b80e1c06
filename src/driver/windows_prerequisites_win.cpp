/*
 * Runs the prerequisite check on the system's own version source, with ShowInstallerMessage
 * wrapped as the prompt that asks the user.
 */
#include "driver/windows_prerequisites_win.h"

#include "installer/installer_message.h"
#include "driver/windows_prerequisites.h"
#include "support/windows_version_win.h"

namespace kesto {

void CheckWindowsVersion() {
  CheckWindowsVersion(SystemVersionSource(),
                      [](std::uint32_t flags, std::u16string_view text) { return ShowInstallerMessage(flags, text); });
}

}  // namespace kesto
