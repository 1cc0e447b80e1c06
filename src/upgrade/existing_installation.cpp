/*
 * Decides from the registered Version and UninstallString whether an installation is present, and
 * hands its removal to the given runner. Registry access and execution both come in as functions.
 */
#include "upgrade/existing_installation.h"

#include "installer/product.h"
#include "operations/uninstall_entry.h"

namespace kesto {

ncstring UninstallKeyName() { return UninstallEntryFor(ProductVersion()).keyName; }

ncstring MainButtonCaption(const UninstallValueReader& read) {
  // Only Version counts for the caption, while the removal below needs UninstallString too.
  return ncstring(read(u"Version").empty() ? u"Install" : u"Replace");
}

void RemoveExistingInstallation(const UninstallValueReader& read, const UninstallerRunner& run) {
  const ncstring command = read(u"UninstallString");
  const ncstring existingVersion = read(u"Version");
  if (command.empty() || existingVersion.empty()) return;

  // The runner gets a local object by reference, so it must finish with it before returning.
  Uninstaller uninstaller;
  uninstaller.m_newVersion = ProductVersion();
  uninstaller.m_payloadResourceId = kPayloadResourceId;
  uninstaller.m_existingVersion = existingVersion;
  uninstaller.m_uninstallKeyName = UninstallKeyName();
  uninstaller.m_uninstallCommand = command;
  uninstaller.m_reinstall = true;
  uninstaller.m_preferNewerUninstaller = true;
  run(uninstaller);
}

}  // namespace kesto
