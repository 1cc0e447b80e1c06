#pragma once

#include <string_view>

#include "support/nc_string.h"
#include "support/temp_dir_win.h"

namespace kesto {

// CreateTempDir with the secure temporary directory's access list (CREATOR OWNER, Administrators
// and LocalSystem full access, protected).
ncstring CreateSecureTempDir(std::u16string_view prefix, const TempDirCalls& calls = TempDirCalls::System());

}  // namespace kesto
