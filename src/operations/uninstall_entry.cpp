/*
 * Builds the strings of a version's uninstall entry without touching the registry itself. The key
 * name made by UninstallEntryFor is the form that UninstallKeyPath and UninstallCommand take as
 * their keyName argument.
 */
#include "operations/uninstall_entry.h"

#include "installer/product.h"
#include "support/path_forms.h"

namespace kesto {

UninstallEntryTexts UninstallEntryFor(const HvVersion& version) {
  UninstallEntryTexts texts;
  texts.keyName = ncstring(kUninstallKeyPrefix) + version.CoreText().view();
  texts.displayName = ncstring(kProductDisplayPrefix) + version.FullText().view() + kDisplayNameSuffix;
  texts.version = version.OrderingText();
  texts.displayVersion = version.FullText();
  return texts;
}

ncstring UninstallKeyPath(std::u16string_view keyName) { return JoinPath(kUninstallRoot, keyName); }

ncstring UninstallCommand(std::u16string_view uninstallerPath, std::u16string_view keyName) {
  ncstring command;
  // The 5 covers the four quotes and the blank between the two arguments.
  command.reserve(uninstallerPath.size() + keyName.size() + 5);
  command += u'"';
  command += uninstallerPath;
  command += u"\" \"";
  command += keyName;
  command += u'"';
  return command;
}

}  // namespace kesto
