/*
 * Checks a version source against two limits and hands a failure to HandlePrerequisiteFailure,
 * which returns if it is passed over and otherwise ends the run by throwing.
 */
#include "driver/windows_prerequisites.h"

namespace kesto {

void CheckWindowsVersion(VersionSource& source, const MessagePrompt& prompt) {
  if (!VersionAtLeast(source, 6, 0, 0)) {
    HandlePrerequisiteFailure(u"This Halvern software version requires Windows Vista, Windows Server 2008, or newer",
                              u"Unsupported Windows version detected.\nThis Halvern software version requires Windows "
                              u"Vista, Windows Server 2008, or newer.\nInstall anyway?",
                              prompt);
    // Reached only when the failure was passed over; no second question follows.
    return;
  }
  // Windows 10.0 build 10240 fails here and 14393 passes; 6.1 is not tested for its build.
  if (VersionExactly(source, 10, 0) && !BuildAtLeast(source, 14393)) {
    HandlePrerequisiteFailure(u"Cryptography does not work well in this Windows 10 version",
                              u"Unsupported Windows 10 version detected.\nThis is an older Windows 10 in which "
                              u"cryptography does not work well.\nWe recommend updating to a newer Windows "
                              u"version.\nInstall anyway?",
                              prompt);
  }
}

}  // namespace kesto
