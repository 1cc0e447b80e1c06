/*
 * Joins paths so that a backslash on both sides of the seam becomes one, and derives the default
 * directory from the product name and core version.
 */
#include "installer/install_paths.h"

#include "installer/product.h"

namespace kesto {

ncstring JoinInstallPath(std::u16string_view directory, std::u16string_view name) {
  ncstring path(directory);
  if (!path.ends_with(u'\\')) path += u'\\';
  if (name.starts_with(u'\\')) name.remove_prefix(1);
  path += name;
  return path;
}

ncstring DefaultInstallDirectory(std::u16string_view programFiles) {
  return JoinInstallPath(programFiles, ncstring(kProductDisplayPrefix) + ProductCoreVersionText());
}

}  // namespace kesto
