/*
 * Turns the success test of CPathMakeAbs into an optional, so a failed conversion yields no path.
 */
#include "driver/full_path_win.h"

#include "support/file_system_win.h"

namespace kesto {

std::optional<ncstring> TryMakeAbsolutePath(std::u16string_view path) {
  ncstring absolute;
  if (!ZARoz::CPathMakeAbs(absolute, path).Succeeded()) return std::nullopt;
  return absolute;
}

}  // namespace kesto
