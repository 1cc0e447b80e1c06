#include "security/system_folders.h"

#include "support/ordinal_compare.h"
#include "support/path_forms.h"

namespace kesto {
namespace {

// The conventional form without trailing backslashes (a drive root keeps its own).
ncstring Comparable(std::u16string_view path) {
  ncstring text = ToConventionalForm(path);
  for (char16_t& c : text) {
    if (c == u'/') c = u'\\';
  }
  while (text.size() > 3 && text.view().back() == u'\\') text.pop_back();
  return text;
}

bool Same(std::u16string_view a, std::u16string_view b) {
  return !a.empty() && EqualsOrdinalIgnoreCase(Comparable(a).view(), Comparable(b).view());
}

}  // namespace

ncstring SystemFolderKind(std::u16string_view directory, const SystemFolders& system) {
  const ncstring path = Comparable(directory);
  if (path.empty()) return {};
  const std::u16string_view root = GetPathRoot(path.view(), false);
  std::u16string_view bareRoot = root;
  while (!bareRoot.empty() && bareRoot.back() == u'\\') bareRoot.remove_suffix(1);
  if (!root.empty() && (path.size() == root.size() || path.size() == bareRoot.size())) {
    return ncstring(u"the root of ") + (bareRoot.size() == 2 ? ncstring(u"drive ") + bareRoot : ncstring(bareRoot));
  }
  for (const NamedFolder& folder : system.folders) {
    if (Same(path.view(), folder.path.view())) return folder.what;
  }
  if (!system.profiles.empty()) {
    if (Same(path.view(), system.profiles.view())) return ncstring(u"the folder of the user profiles");
    const ParentAndName split = SplitPath(path.view());
    if (!split.name.empty() && Same(split.parent.view(), system.profiles.view())) return ncstring(u"a user profile");
  }
  return {};
}

}  // namespace kesto
