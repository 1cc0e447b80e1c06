#pragma once

// The installation of the same product line (same major.minor version) that Windows lists as
// installed: its uninstall key, read before the dialog (the main button's caption) and at the start
// of the installation (whether it is removed first).

#include <functional>
#include <string_view>

#include "support/nc_string.h"
#include "upgrade/uninstaller.h"

namespace kesto {

// A string value of the product's uninstall key; empty when the key, the value or the read fails.
using UninstallValueReader = std::function<ncstring(std::u16string_view valueName)>;
// Runs the uninstaller of an existing installation (Uninstaller::Run outside tests).
using UninstallerRunner = std::function<void(Uninstaller&)>;

// "HalvernKesto-9.67": the uninstall key of this build's major.minor version.
ncstring UninstallKeyName();

// "Replace" when an installation of this version line is registered (it has a "Version"), else
// "Install".
ncstring MainButtonCaption(const UninstallValueReader& read);

// Removes the registered installation first: nothing when it lacks "UninstallString" or "Version";
// otherwise its uninstaller runs. Raises what the removal raises.
void RemoveExistingInstallation(const UninstallValueReader& read,
                                const UninstallerRunner& run = [](Uninstaller& uninstaller) { uninstaller.Run(); });

}  // namespace kesto
