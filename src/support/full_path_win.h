#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/full_path.h"

namespace kesto {

// The process's current directory and GetFullPathNameW.
const FullPathEnvironment& SystemFullPathEnvironment();

ncstring ComputeFullPath(std::u16string_view path, std::uint32_t options);
ncstring FullPath(std::u16string_view path);

// The path made absolute with GetFullPathNameW; nothing when that fails (an empty path fails).
std::optional<ncstring> TryMakeAbsolutePath(std::u16string_view path);

}  // namespace kesto
