#pragma once

// The payload fuzzer's own judgement of where a written file lands, independent of the
// extractor's check of file names: both the target directory and the written path are read the
// way Win32 reads a path, and the path must name something strictly below the directory.
//
// Reading a path as Win32 does:
//   - "/" and "\" both separate components; empty components (doubled separators) are dropped;
//   - the root is a drive ("C:\") or a share ("\\server\share\"); any other form (relative,
//     drive-relative, "\\?\", "\\.\") is not understood and never counts as below the directory;
//   - "." is dropped and ".." removes the component before it (never the root);
//   - trailing dots and blanks of a component are trimmed ("a. " is "a");
//   - a component of nothing but dots and blanks, with two dots or more ("...", ".. "), is taken
//     as "..": the layers of Win32 do not agree on such names, and the check takes the reading
//     that could leave the directory; with fewer dots (". ", " ") it is taken as ".";
//   - components compare without regard to ASCII case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesto::fuzz {

struct ReadPath {
  std::u16string root;  // "C:" or "\\server\share", ASCII letters folded to lower case
  std::vector<std::u16string> components;  // folded to lower case
};

inline char16_t FoldAscii(char16_t c) noexcept { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }
inline bool IsSeparator(char16_t c) noexcept { return c == u'\\' || c == u'/'; }

inline std::vector<std::u16string_view> SplitComponents(std::u16string_view text) {
  std::vector<std::u16string_view> parts;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end > at) parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

inline std::u16string Folded(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = FoldAscii(c);
  return out;
}

// The path as Win32 reads it; nothing for a form this check does not understand.
inline std::optional<ReadPath> ReadWin32Path(std::u16string_view path) {
  ReadPath read;
  std::u16string_view rest;
  const bool letter = path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  if (letter && path[1] == u':' && IsSeparator(path[2])) {
    read.root = Folded(path.substr(0, 2));
    rest = path.substr(3);
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    const std::u16string_view unc = path.substr(2);
    std::size_t serverEnd = 0;
    while (serverEnd < unc.size() && !IsSeparator(unc[serverEnd])) ++serverEnd;
    std::size_t shareEnd = serverEnd + 1;
    while (shareEnd < unc.size() && !IsSeparator(unc[shareEnd])) ++shareEnd;
    if (serverEnd == 0 || serverEnd >= unc.size() || shareEnd == serverEnd + 1) return std::nullopt;
    const std::u16string_view server = unc.substr(0, serverEnd);
    if (server == u"?" || server == u".") return std::nullopt;  // the \\?\ and \\.\ forms
    read.root = u"\\\\" + Folded(server) + u"\\" + Folded(unc.substr(serverEnd + 1, shareEnd - serverEnd - 1));
    rest = unc.substr(shareEnd);
  } else {
    return std::nullopt;
  }

  for (std::u16string_view part : SplitComponents(rest)) {
    std::size_t dots = 0;
    bool onlyDotsAndBlanks = true;
    for (char16_t c : part) {
      if (c == u'.') {
        ++dots;
      } else if (c != u' ') {
        onlyDotsAndBlanks = false;
      }
    }
    if (onlyDotsAndBlanks) {
      if (dots >= 2 && !read.components.empty()) read.components.pop_back();
      continue;
    }
    while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.remove_suffix(1);
    read.components.push_back(Folded(part));
  }
  return read;
}

// True when path names something strictly below directory, both read as Win32 reads them.
inline bool PathStaysBelow(std::u16string_view directory, std::u16string_view path) {
  const std::optional<ReadPath> dir = ReadWin32Path(directory);
  const std::optional<ReadPath> file = ReadWin32Path(path);
  if (!dir || !file || dir->root != file->root) return false;
  if (file->components.size() <= dir->components.size()) return false;
  for (std::size_t i = 0; i < dir->components.size(); ++i) {
    if (dir->components[i] != file->components[i]) return false;
  }
  return true;
}

}  // namespace kesto::fuzz
