#pragma once

#include <string_view>

#include "support/nc_string.h"

namespace kesto {

// directory + "\" + name, with exactly one backslash between them.
ncstring JoinInstallPath(std::u16string_view directory, std::u16string_view name);

// The installation directory an interactive run proposes: the Program Files directory joined with
// "Halvern Kesto-" and the core version ("...\Halvern Kesto-9.67").
ncstring DefaultInstallDirectory(std::u16string_view programFiles);

}  // namespace kesto
