#pragma once

#include <optional>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

// The path made absolute with GetFullPathNameW; nothing when that fails (an empty path fails).
std::optional<ncstring> TryMakeAbsolutePath(std::u16string_view path);

}  // namespace kesto
