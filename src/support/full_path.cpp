/*
 * Resolves a path purely as text, asking the environment for the current directory or a drive's
 * full path only when the input has no root. The rest is split into components, "." and ".." are
 * folded away, and the parts are joined again behind a root in the requested form. Nothing is
 * looked up to see whether the path exists.
 */
#include "support/full_path.h"

#include <vector>

#include "support/exceptions.h"
#include "support/path_forms.h"

namespace kesto {
namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

ncstring ComputeFullPath(std::u16string_view input, std::uint32_t options, const FullPathEnvironment& environment) {
  ncstring path(input);
  if (!(options & kFullPathKeepForwardSlashes)) {
    for (char16_t& c : path) {
      if (c == u'/') c = u'\\';
    }
  }

  ncstring root(GetPathRoot(path.view(), false));
  if (root.empty()) {
    // Rooted but without a drive: "\temp" takes the root of the current directory, or the system's
    // answer for "\" when that has none.
    if (path.starts_with(u'\\')) {
      const ncstring current = environment.CurrentDirectory();
      const std::u16string_view currentRoot = GetPathRoot(current.view(), false);
      if (!currentRoot.empty()) {
        path = JoinPath(currentRoot, path.view().substr(1));
        root = currentRoot;
      } else {
        path = JoinPath(environment.SystemFullPath(u"\\").view(), path.view().substr(1));
        root = GetPathRoot(path.view(), false);
      }
    } else {
      // "C:a.txt" is relative to the current directory of drive C, which the system returns as the
      // full path of "C:".
      if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':') {
        path = JoinPath(environment.SystemFullPath(path.view().substr(0, 2)).view(), path.view().substr(2));
      } else {
        path = JoinPath(environment.CurrentDirectory().view(), path.view());
      }
      // The path was rebuilt, so its root is read again; the cut below relies on root being the
      // exact start of path.
      root = GetPathRoot(path.view(), false);
    }
  }

  // Components after the root; empty ones (doubled or trailing backslashes) are dropped.
  std::vector<std::u16string_view> components;
  // The components are views into path, so path must stay unchanged until they are joined.
  const std::u16string_view text = path.view().substr(root.size());
  std::size_t at = 0;
  // At at == size one last empty component is read and dropped, which also covers a path that is
  // only a root.
  while (at <= text.size()) {
    std::size_t end = text.find(u'\\', at);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view component = text.substr(at, end - at);
    if (component == u".") {
      // dropped
    } else if (component == u"..") {
      // A ".." with nothing left to remove is ignored, so "C:\..\a" becomes "C:\a".
      if (!components.empty()) components.pop_back();
    } else if (!component.empty()) {
      components.push_back(component);
    }
    at = end + 1;
  }

  // The root changes form only now, since its original length was needed for the cut. The
  // conventional form wins when both options are set.
  if (options & kFullPathConventionalRoot) {
    if (IsExtendedLength(root.view())) root = ToConventionalForm(root.view());
  } else if (options & kFullPathExtendedRoot) {
    root = ToExtendedForm(kExtendAlways, root.view());
  }

  ncstring joined;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i != 0) joined += u'\\';
    joined += components[i];
  }
  ncstring result = JoinPath(root.view(), joined.view());
  // Applied to the joined result because the choice depends on the complete path, not on its root.
  if ((options & kFullPathConventionalThenExtended) == kFullPathConventionalThenExtended) {
    result = ToExtendedForm(kExtendWhenLongOrReserved, result.view());
  }
  return result;
}

ncstring FullPath(std::u16string_view path, const FullPathEnvironment& environment) {
  try {
    return ComputeFullPath(path, 0, environment);
  } catch (const WinApiError&) {
    // A path the system cannot resolve is returned as given, so callers get a usable text instead
    // of this error.
    return ncstring(path);
  }
}

}  // namespace kesto
