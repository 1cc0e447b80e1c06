#pragma once

// Uninstaller: the removal of an existing installation before the new files are written, by that
// installation's uninstaller (or a newer one from this installer's payload) in upgrade mode.

#include <cstdint>

#include "driver/hv_version.h"
#include "support/nc_string.h"

namespace kesto {

class Uninstaller {
 public:
  // Removes the existing installation; raises what ends the run.
  void Run();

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
