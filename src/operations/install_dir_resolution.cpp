/*
 * Works out where an installation directory really leads by walking its existing levels from the
 * root, and words the two messages about links found there.
 */
#include "operations/install_dir_resolution.h"

#include <vector>

#include "security/path_hijack.h"
#include "support/path_forms.h"

namespace kesto {

InstallDirResolution ResolveInstallDir(std::u16string_view fullPath, const InstallDirLevelLookup& lookup) {
  InstallDirResolution resolution;
  resolution.asGiven = fullPath;
  resolution.finalPath = fullPath;
  const std::vector<std::u16string_view> levels = PathHijackLevels(fullPath);
  std::u16string_view deepest;
  ncstring deepestFinal;
  for (const std::u16string_view level : levels) {
    const InstallDirLevel state = lookup(level);
    if (!state.exists) break;
    deepest = level;
    deepestFinal = state.finalPath;
    // A deeper link overwrites a shallower one, so the three fields describe the last link met.
    if (state.isLink) {
      resolution.link = level;
      resolution.linkTarget = state.finalPath;
      // Levels are prefixes of the full path, so equal length means this level is the directory
      // itself.
      resolution.directoryIsLink = level.size() == levels.back().size();
    }
  }
  if (resolution.link.empty() || resolution.directoryIsLink || deepestFinal.empty()) return resolution;
  ncstring finalPath = deepestFinal;
  while (finalPath.size() > 3 && finalPath.view().back() == u'\\') finalPath.pop_back();
  std::u16string_view rest = fullPath.substr(deepest.size());
  while (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
  resolution.finalPath = rest.empty() ? finalPath : JoinPath(finalPath.view(), rest);
  return resolution;
}

ncstring LinkedInstallDirLine(const InstallDirResolution& resolution) {
  return ncstring(u"The installation directory's path leads through the link \"") + resolution.link +
         u"\": the installation goes to \"" + resolution.finalPath + u"\"";
}

ncstring LinkInstallDirRefusal(const InstallDirResolution& resolution) {
  return ncstring(u"Installation directory is insecure: \"") + resolution.asGiven + u"\" is a link to \"" +
         resolution.linkTarget + u"\"; the installation would take over what it leads to.";
}

}  // namespace kesto
