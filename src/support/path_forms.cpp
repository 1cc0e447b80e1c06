/*
 * Classifies, converts, joins and splits Windows path text, mostly through views into the caller's
 * string. GetPathRoot is the base: ToExtendedLength refuses a path without a root, and SplitParent
 * uses the root to put back what SplitPath cuts off. FromExtendedLength converts the other way
 * and, run without an output, also answers IsExtendedLength. The functions share no state, so they
 * can be called in any order.
 */
#include "support/path_forms.h"

#include <new>

namespace kesto {
namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Folds only `text`, so `upper` must already be in upper case; characters outside a to z have to
// match exactly.
bool EqualsAsciiFolded(std::u16string_view text, std::u16string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (FoldAscii(text[i]) != upper[i]) return false;
  }
  return true;
}

constexpr std::u16string_view kExtendedPrefix = u"\\\\?\\";
constexpr std::u16string_view kExtendedUncPrefix = u"\\\\?\\UNC\\";
constexpr std::size_t kLongPath = 247;

// The length of "server\share" at `at` (server and share non-empty, each running to the next
// separator or the end); 0 when there is none.
std::size_t ServerShareLength(std::u16string_view path, std::size_t at, bool acceptForwardSlash) {
  auto isSeparator = [acceptForwardSlash](char16_t c) { return c == u'\\' || (acceptForwardSlash && c == u'/'); };
  std::size_t i = at;
  while (i < path.size() && !isSeparator(path[i])) ++i;
  // A server that runs to the end of the path has no share, so "srv" gives 0.
  if (i == at || i == path.size()) return 0;
  const std::size_t shareStart = i + 1;
  std::size_t j = shareStart;
  while (j < path.size() && !isSeparator(path[j])) ++j;
  if (j == shareStart) return 0;
  // The separator after the share is not counted: "\\srv\share\x" with `at` 2 gives 9.
  return j - at;
}

}  // namespace

std::u16string_view GetPathRoot(std::u16string_view path, bool acceptForwardSlash) {
  auto sep = [&](std::size_t i) {
    return i < path.size() && (path[i] == u'\\' || (acceptForwardSlash && path[i] == u'/'));
  };
  auto letterColon = [&](std::size_t i) { return i + 1 < path.size() && IsAsciiLetter(path[i]) && path[i + 1] == u':'; };
  // A drive root includes its separator, so "C:" and "C:x" have no root.
  if (letterColon(0) && sep(2)) return path.substr(0, 3);
  if (!(sep(0) && sep(1))) return {};
  if (path.size() > 2 && path[2] == u'?' && sep(3)) {
    if (letterColon(4) && sep(6)) return path.substr(0, 7);
    if (path.size() >= 8 && EqualsAsciiFolded(path.substr(4, 3), u"UNC") && sep(7)) {
      if (const std::size_t n = ServerShareLength(path, 8, acceptForwardSlash)) return path.substr(0, 8 + n);
    }
  }
  // "\\?\Volume{x}\dir" also ends up here: "?" passes as the server and "Volume{x}" as the share,
  // which makes the root "\\?\Volume{x}".
  if (const std::size_t n = ServerShareLength(path, 2, acceptForwardSlash)) return path.substr(0, 2 + n);
  return {};
}

int FromExtendedLength(std::u16string_view path, ncstring* conventional) {
  if (path.size() <= 3 || !path.starts_with(kExtendedPrefix)) return kPathNotConvertible;
  const std::u16string_view rest = path.substr(kExtendedPrefix.size());
  bool unc = false;
  if (rest.size() > 3 && EqualsAsciiFolded(rest.substr(0, 3), u"UNC") && rest[3] == u'\\') {
    unc = true;
  } else if (!(rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == u':' && (rest.size() == 2 || rest[2] == u'\\'))) {
    // Refuses "\\?\C:x", for example: after the drive's colon the text must end or go on with a
    // backslash.
    return kPathNotConvertible;
  }
  // For "\\?\UNC\srv\share" `rest` is "UNC\srv\share"; dropping its first four characters and
  // putting two backslashes in front gives "\\srv\share".
  if (conventional != nullptr) {
    try {
      *conventional = unc ? u"\\\\" + ncstring(rest.substr(4)) : ncstring(rest);
    } catch (const std::bad_alloc&) {
      return kPathNoMemory;
    }
  }
  return kPathConverted;
}

bool IsExtendedLength(std::u16string_view path) { return FromExtendedLength(path, nullptr) == kPathConverted; }

int ToExtendedLength(std::u16string_view path, int mode, ncstring& extended) {
  // Anything that already begins with "\\?\" is past conversion, whether or not it is one of the
  // forms FromExtendedLength turns back (a volume or GLOBALROOT path is not a UNC share).
  if (GetPathRoot(path, false).empty() || path.starts_with(kExtendedPrefix) || IsDevicePath(path)) {
    return kPathNotConvertible;
  }
  // Stays false for a mode that is none of the three constants, so such a call copies the path and
  // reports kPathUnchanged.
  bool convert = false;
  if (mode == kExtendAlways) {
    convert = true;
  } else if (mode == kExtendWhenReserved) {
    convert = HasReservedComponent(path);
  } else if (mode == kExtendWhenLongOrReserved) {
    // A path of 247 characters is still short and one of 248 is long; the components are scanned
    // only when the length has not decided already.
    convert = path.size() > kLongPath || HasReservedComponent(path);
  }
  if (!convert) {
    extended = path;
    return kPathUnchanged;
  }
  // The root check above leaves only "X:\..." and "\\server\share...", so index 1 exists and tells
  // the two apart.
  if (path[1] == u':') {
    extended = kExtendedPrefix + ncstring(path);
    return path.size() == 3 ? kPathConvertedDriveRoot : kPathConverted;
  }
  // The two leading backslashes give way to the prefix: "\\srv\share\a" becomes
  // "\\?\UNC\srv\share\a".
  extended = kExtendedUncPrefix + ncstring(path.substr(2));
  return kPathConverted;
}

ncstring ToExtendedForm(int mode, std::u16string_view path) {
  ncstring extended;
  // The other results, kPathUnchanged included, have filled `extended`, so only this one needs the
  // original path.
  if (ToExtendedLength(path, mode, extended) == kPathNotConvertible) return ncstring(path);
  return extended;
}

ncstring ToConventionalForm(std::u16string_view path) {
  ncstring conventional;
  // Running out of memory is treated like a path that does not convert: the input is copied
  // instead, and that copy can still throw.
  if (FromExtendedLength(path, &conventional) == kPathConverted) return conventional;
  return ncstring(path);
}

bool IsReservedName(std::u16string_view component) {
  if (component.empty()) return false;
  // This also makes "." and ".." reserved.
  if (component.back() == u' ' || component.back() == u'.') return true;
  // The stem ends at the first dot, not the last: "nul.tar.gz" gives "nul", and "con .txt" gives
  // "con" once the blank is removed.
  std::u16string_view stem = component.substr(0, component.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  for (std::u16string_view name : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
    if (EqualsAsciiFolded(stem, name)) return true;
  }
  // Exactly one digit from 1 to 9 may follow, so "COM0" and "COM10" are ordinary names.
  if (stem.size() == 4 && (EqualsAsciiFolded(stem.substr(0, 3), u"COM") || EqualsAsciiFolded(stem.substr(0, 3), u"LPT"))) {
    return stem[3] >= u'1' && stem[3] <= u'9';
  }
  return false;
}

// Expects a path with a root, which ToExtendedLength checks before it calls; the start of the path
// is skipped by position and not examined.
bool HasReservedComponent(std::u16string_view path) {
  if (path.size() <= 2) return false;
  std::size_t at = 0;
  if (path[1] == u':') {
    at = 3;
  } else {
    at = 2;
    auto skipPart = [&] {
      while (at < path.size() && path[at] != u'\\') ++at;
      if (at < path.size()) ++at;  // its backslash
    };
    skipPart();  // server
    skipPart();  // share
  }
  while (at < path.size()) {
    // In "C:\a\nul.txt" the scan tests "a" from index 3, then "nul.txt" from index 5. Doubled
    // backslashes yield an empty component, which IsReservedName rejects.
    std::size_t end = path.find(u'\\', at);
    if (end == std::u16string_view::npos) end = path.size();
    if (IsReservedName(path.substr(at, end - at))) return true;
    at = end + 1;
  }
  return false;
}

bool IsDevicePath(std::u16string_view path) { return path.starts_with(u"\\\\.\\"); }

ncstring JoinPath(std::u16string_view a, std::u16string_view b) {
  ncstring joined;
  joined.reserve(a.size() + b.size() + 1);
  joined += a;
  if (!a.empty() && !b.empty()) {
    const bool aEnds = a.back() == u'\\';
    const bool bBegins = b.front() == u'\\';
    if (aEnds && bBegins) {
      // Shortens only the local view; the caller's text stays as it is.
      b.remove_prefix(1);
    } else if (!aEnds && !bBegins) {
      joined += u'\\';
    }
  }
  joined += b;
  return joined;
}

// Trailing backslashes go first, so "C:\a\" has the name "a" and not an empty one. The parent
// loses its own as well and comes out as "C:", which SplitParent repairs for roots.
ParentAndName SplitPath(std::u16string_view path) {
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  const std::size_t slash = path.rfind(u'\\');
  if (slash == std::u16string_view::npos) return {ncstring(), ncstring(path)};
  std::u16string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == u'\\') parent.remove_suffix(1);
  return {ncstring(parent), ncstring(path.substr(slash + 1))};
}

ParentAndName SplitParent(std::u16string_view path) {
  ParentAndName split = SplitPath(path);
  const std::u16string_view root = GetPathRoot(path, false);
  if (split.parent.size() < root.size()) {
    // True for "D:\a", split into "D:" and "a": the parent lacks only the root's backslash, so the
    // name stays. "D:\" splits into "" and "D:", and "\\srv\share" into "\\srv" and "share"; there
    // the name is a piece of the root and is cleared.
    const bool driveWithOneComponent =
        root.size() == split.parent.size() + 1 && root.starts_with(split.parent.view()) && root.back() == u'\\';
    split.parent = root;
    if (!driveWithOneComponent) split.name.clear();
  }
  return split;
}

}  // namespace kesto
