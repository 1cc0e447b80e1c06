#pragma once

// The library's own full-path computation: relative, drive-relative and root-relative paths are
// resolved against the current directory, and "." and ".." components are removed textually
// (".." never climbs above the root). Links and short names are left as they are.

#include <cstdint>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

// Where relative paths are resolved: the current directory, and the system's full path of "\"
// and of a drive ("D:", that drive's current directory).
class FullPathEnvironment {
 public:
  virtual ~FullPathEnvironment() = default;
  // Raises WinApiError "GetCurrentDirectory()".
  virtual ncstring CurrentDirectory() const = 0;
  // Raises WinApiError "GetFullPathName()".
  virtual ncstring SystemFullPath(std::u16string_view path) const = 0;
};

// Options of ComputeFullPath.
inline constexpr std::uint32_t kFullPathKeepForwardSlashes = 0x02;
inline constexpr std::uint32_t kFullPathConventionalRoot = 0x10;  // an extended-length root made conventional
inline constexpr std::uint32_t kFullPathExtendedRoot = 0x20;      // alone: a conventional root made extended
// Both: conventional root, then the whole result in extended-length form when it is longer than
// 247 characters or has a reserved component.
inline constexpr std::uint32_t kFullPathConventionalThenExtended = 0x30;

// Raises WinApiError when the current directory or a drive's current directory cannot be read.
ncstring ComputeFullPath(std::u16string_view path, std::uint32_t options, const FullPathEnvironment& environment);

// ComputeFullPath with options 0; the path unchanged when it raised WinApiError.
ncstring FullPath(std::u16string_view path, const FullPathEnvironment& environment);

}  // namespace kesto
