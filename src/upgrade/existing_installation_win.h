#pragma once

#include <string_view>

#include "support/nc_string.h"
#include "support/registry_win.h"
#include "support/seam_ref.h"
#include "upgrade/existing_installation.h"

namespace kesto {

// A string value (REG_SZ, or REG_EXPAND_SZ expanded) of the product's uninstall key under
// HKEY_LOCAL_MACHINE, in the 32-bit view (WOW6432Node for a 32-bit process on 64-bit Windows).
// Every failure reads as the empty text; nothing is printed.
ncstring ReadUninstallValue(std::u16string_view valueName,
                            SeamRef<ZARoz::RegistryCalls> calls = ZARoz::RegistryCalls::System());

// The same for the uninstall key of that name.
ncstring ReadUninstallKeyValue(std::u16string_view keyName, std::u16string_view valueName,
                               SeamRef<ZARoz::RegistryCalls> calls = ZARoz::RegistryCalls::System());

// The reader of the system's registry.
UninstallValueReader SystemUninstallValueReader();

}  // namespace kesto
