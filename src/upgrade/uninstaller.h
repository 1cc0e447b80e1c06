#pragma once

// Uninstaller: the removal of an existing installation before the new files are written, by that
// installation's uninstaller (or a newer one from this installer's payload) in upgrade mode.

#include <cstdint>
#include <string_view>

#include "installer/hv_version.h"
#include "support/nc_string.h"

namespace kesto {

// The handle values the uninstaller inherits, as its command line names them.
struct UpgradeHandles {
  std::uint64_t resultBlock = 0, doneEvent = 0, queryMutex = 0, queryBlock = 0, queryEvent = 0, answerEvent = 0;
};

// The program a registered uninstall command starts: the quoted absolute path (a drive path or a
// UNC path) the command begins with, followed by the end or a blank. Nothing else is accepted: no
// environment variable is expanded, and an unquoted path is never searched for (CreateProcess
// would try each of its prefixes that ends before a blank). Empty when the command has not that
// form.
ncstring RegisteredUninstallerProgram(std::u16string_view command);

class Uninstaller {
 public:
  // Removes the existing installation; returns when the installation goes on, else raises what
  // ends the run.
  void Run();

  // "name version", or whichever of the two is known.
  ncstring ExistingDisplayName() const;
  // The uninstall key's name: m_uninstallKeyName, else m_existingName, else the product title.
  ncstring KeyName(std::u16string_view productTitle) const;
  // Whether the payload's uninstaller is used instead of the registered one: unless the
  // registered installation is strictly newer (or the registered one is preferred).
  bool UsesNewUninstaller() const;
  // The options after the uninstaller's command: the upgrade mode, the inherited objects and
  // what the uninstaller is told.
  ncstring UpgradeOptions(const UpgradeHandles& handles, bool usingLogUtility, bool usingHvUpdateLauncher,
                          bool sameDirectory) const;

  // Name used in the restart texts; empty means the run's product title.
  ncstring m_productName;
  // The version of the installing build; must be valid.
  HvVersion m_newVersion;
  // The resource holding the payload with the new uninstaller.
  std::uint32_t m_payloadResourceId = 0;
  // The existing installation's product name and "Version" value, for messages.
  ncstring m_existingName;
  ncstring m_existingVersion;
  // The uninstall key's name; empty means m_existingName, and when that is empty too, the title.
  ncstring m_uninstallKeyName;
  // The existing installation's directory; empty means: read it from the uninstall key.
  ncstring m_existingInstallDir;
  // "UninstallString": the command line of the existing uninstaller.
  ncstring m_uninstallCommand;
  // Use the payload's uninstaller unless the registered one is newer.
  bool m_preferNewerUninstaller = true;
  // What the uninstaller is told: a reinstallation follows; the file-system driver is reinstalled;
  // file associations stay; services stay registered.
  bool m_reinstall = true;
  bool m_reinstallFsDriver = false;
  bool m_keepFileAssoc = false;
  bool m_skipUnregSvc = false;
  // Answer every query about a file that cannot be moved with "ignore", without asking.
  bool m_neverQueryUser = false;
};

}  // namespace kesto
