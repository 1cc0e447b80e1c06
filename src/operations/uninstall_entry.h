#pragma once

// The texts of the product's uninstall entry: the key below the system's Uninstall key that lists
// the product among the installed programs, and the values that name it and start its uninstaller.

#include <string_view>

#include "installer/hv_version.h"
#include "support/nc_string.h"

namespace kesto {

// Below HKEY_LOCAL_MACHINE, in the 32-bit registry view.
inline constexpr std::u16string_view kUninstallRoot = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::u16string_view kUninstallPublisher = u"Halvern Limited";
inline constexpr std::u16string_view kDisplayNameSuffix = u" (remove only)";

// What the registration of one product version is given.
struct UninstallEntryTexts {
  ncstring keyName;         // "HalvernKesto-9.67"
  ncstring displayName;     // "Halvern Kesto-9.67-69 (remove only)"
  ncstring version;         // "9.67-69"; "v10.02-1" when the major number is above 9
  ncstring displayVersion;  // "9.67-69"
};

UninstallEntryTexts UninstallEntryFor(const HvVersion& version);

// The key below HKEY_LOCAL_MACHINE: the Uninstall key, a backslash and the key name.
ncstring UninstallKeyPath(std::u16string_view keyName);

// The UninstallString value: the uninstaller's path and the key name, each in double quotes,
// separated by a blank.
ncstring UninstallCommand(std::u16string_view uninstallerPath, std::u16string_view keyName);

}  // namespace kesto
