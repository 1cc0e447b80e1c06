/*
 * Replaces forbidden characters in a typed directory and judges the root that GetPathRoot finds in
 * it. Whether the text is rooted must be settled before the replacement, because the drive colon
 * survives only in a rooted text.
 */
#include "ui/install_dir_text.h"

#include "support/path_forms.h"

namespace kesto {
namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// "C:\a:b" keeps the colon at index 1 and becomes "C:\a_b"; "C:" and "C:a" lose theirs.
bool IsKeptDriveColon(const ncstring& directory, std::size_t index, bool rooted) {
  return rooted && index == 1 && directory.size() > 2 && directory[2] == u'\\' && IsAsciiLetter(directory[0]);
}

bool IsInvalid(char16_t c) {
  if (c < 0x20) return true;
  switch (c) {
    case u'"':
    case u'*':
    case u'/':
    case u'<':
    case u'>':
    case u'?':
    case u'|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::size_t ReplaceInvalidDirChars(ncstring& directory, bool rooted) {
  std::size_t replaced = 0;
  for (std::size_t i = 0; i < directory.size(); ++i) {
    const char16_t c = directory[i];
    const bool invalid = IsInvalid(c) || (c == u':' && !IsKeptDriveColon(directory, i, rooted));
    if (invalid) {
      directory[i] = u'_';
      ++replaced;
    }
  }
  return replaced;
}

bool HasAbsoluteRoot(std::u16string_view directory) { return !GetPathRoot(directory, false).empty(); }

bool IsAbsoluteInstallDir(std::u16string_view directory) {
  const std::u16string_view root = GetPathRoot(directory, false);
  if (root.size() == 3 && IsAsciiLetter(root[0]) && root[1] == u':' && root[2] == u'\\') return true;
  // The shortest share root, "\\a\b", has five characters; a third character "?" or "." marks a
  // device prefix.
  if (root.size() < 5 || root.substr(0, 2) != u"\\\\" || root[2] == u'?' || root[2] == u'.') return false;
  // "\\server\share": a server name and a share name.
  const std::size_t separator = root.find(u'\\', 2);
  return separator != std::u16string_view::npos && separator > 2 && separator + 1 < root.size();
}

}  // namespace kesto
