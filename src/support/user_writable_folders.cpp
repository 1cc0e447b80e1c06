/*
 * Decides by text alone whether a path is a folder or lies under it, after bringing both to one
 * comparable form.
 */
#include "support/user_writable_folders.h"

#include <algorithm>

#include "support/ordinal_compare.h"
#include "support/path_forms.h"

namespace kesto {
namespace {

ncstring Comparable(std::u16string_view path) {
  ncstring text = ToConventionalForm(path);
  std::replace(text.begin(), text.end(), u'/', u'\\');
  return text;
}

}  // namespace

bool IsSameOrBelow(std::u16string_view path, std::u16string_view folder) {
  const ncstring whole = Comparable(path);
  ncstring root = Comparable(folder);
  while (!root.empty() && root.view().back() == u'\\') root.pop_back();
  // A folder made up of backslashes alone is empty by now and contains nothing.
  if (root.empty() || whole.size() < root.size()) return false;
  if (!EqualsOrdinalIgnoreCase(whole.view().substr(0, root.size()), root.view())) return false;
  // The match must end at a component boundary: "C:\Temp2\a" starts with "C:\Temp", but the next
  // character is "2", so it is not below it.
  return whole.size() == root.size() || whole.view()[root.size()] == u'\\';
}

bool LiesInAnyFolder(std::u16string_view path, std::span<const ncstring> folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [path](const ncstring& folder) { return IsSameOrBelow(path, folder.view()); });
}

}  // namespace kesto
