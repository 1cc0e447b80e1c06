// libFuzzer target: the text rules of paths (support/path_forms, full_path, file_names) and the
// levels of the path hijack analysis. The input is two paths and a few numbers. Oracles:
//   - GetPathRoot: a prefix of the path, its own root again, and with forward slashes accepted the
//     same length as the root of the path with its forward slashes made backslashes;
//   - extended-length form: a conventional rooted path converted and converted back is itself; a
//     path already extended-length converted to conventional and back is itself again;
//   - ComputeFullPath (a fake environment): the result has a root, no ".", ".." or empty
//     component after it, and is its own full path; a relative name without "." or ".."
//     components joined to a full path stays inside it (the full path of the join begins with
//     the base and a backslash);
//   - JoinPath and SplitPath undo each other on paths without doubled backslashes;
//   - PathHijackLevels: the root, then strictly longer prefixes, one per component after it;
//   - file names: TempDirName and MoveCandidateName against the fuzzer's own formatting, NameStem
//     a prefix ending before the last point.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "security/path_hijack.h"
#include "support/file_names.h"
#include "support/full_path.h"
#include "support/path_forms.h"

namespace {

using namespace kesto;
using fuzz::Finding;

class FakeEnvironment final : public FullPathEnvironment {
 public:
  ncstring CurrentDirectory() const override { return ncstring(u"C:\\cur\\dir"); }
  ncstring SystemFullPath(std::u16string_view path) const override {
    if (path == u"\\") return ncstring(u"C:\\");
    return ncstring(path) + u"\\dcur";
  }
};

// A unit for a path: mostly separators, points, letters, colons and question marks.
char16_t PathUnit(fuzz::FuzzInput& in) {
  static constexpr char16_t kUnits[] = {u'\\', u'\\', u'/', u'.', u'.', u':', u'?', u'a', u'C', u' ', u'U', u'N'};
  const std::uint8_t b = in.Byte();
  if (b < 4 * std::size(kUnits)) return kUnits[b % std::size(kUnits)];
  return static_cast<char16_t>(b);
}

std::u16string PathText(fuzz::FuzzInput& in) {
  std::u16string text;
  const std::size_t length = in.Below(40);
  for (std::size_t i = 0; i < length; ++i) text.push_back(PathUnit(in));
  return text;
}

std::u16string Slashed(std::u16string_view path) {
  std::u16string out(path);
  for (char16_t& c : out) {
    if (c == u'/') c = u'\\';
  }
  return out;
}

std::vector<std::u16string_view> Components(std::u16string_view text) {
  std::vector<std::u16string_view> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(u'\\', at);
    if (end == std::u16string_view::npos) end = text.size();
    parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

void CheckRoot(std::u16string_view path) {
  for (const bool forward : {false, true}) {
    const std::u16string_view root = GetPathRoot(path, forward);
    if (root.data() != path.data() && !root.empty()) Finding("the root is not a prefix of the path");
    if (GetPathRoot(root, forward) != root) Finding("a root's root is not itself");
  }
  if (GetPathRoot(path, true).size() != GetPathRoot(Slashed(path), false).size()) {
    Finding("forward slashes are not read as backslashes");
  }
}

void CheckExtendedForms(std::u16string_view path) {
  ncstring extended(u"untouched");
  const int result = ToExtendedLength(path, kExtendAlways, extended);
  if (result == kPathConverted || result == kPathConvertedDriveRoot) {
    if (!IsExtendedLength(extended.view())) Finding("a converted path is not extended-length");
    if (ToConventionalForm(extended.view()).view() != path) Finding("extended-length form does not convert back");
  } else if (result != kPathNotConvertible || extended.view() != u"untouched") {
    Finding("ToExtendedLength(always) neither converted nor left the output");
  }
  if (IsExtendedLength(path)) {
    // Back to extended-length when the conventional form is convertible ("\\?\C:" alone is not);
    // "\\?\unc\" comes back with the word in capitals.
    const ncstring conventional = ToConventionalForm(path);
    ncstring again;
    const int back = ToExtendedLength(conventional.view(), kExtendAlways, again);
    if (back == kPathConverted || back == kPathConvertedDriveRoot) {
      std::u16string expected(path);
      if (GetPathRoot(conventional.view(), false).size() > 3) expected.replace(4, 3, u"UNC");
      if (again.view() != expected) Finding("conventional form does not convert back to the extended-length path");
    }
  }
}

void CheckFullPath(std::u16string_view path, std::u16string_view relative) {
  const FakeEnvironment environment;
  const ncstring full = ComputeFullPath(path, 0, environment);
  const std::u16string_view root = GetPathRoot(full.view(), false);
  if (root.empty()) Finding("a full path without a root");
  if (full.view().find(u'/') != std::u16string_view::npos) Finding("a full path keeps a forward slash");
  const std::u16string_view rest = full.view().substr(root.size());
  if (!rest.empty()) {
    for (const std::u16string_view part : Components(rest.front() == u'\\' ? rest.substr(1) : rest)) {
      if (part.empty() || part == u"." || part == u"..") Finding("a full path keeps an empty, . or .. component");
    }
  }
  if (ComputeFullPath(full.view(), 0, environment).view() != full.view()) Finding("a full path is not its own full path");

  // A relative name without . or .. components stays inside the base.
  const std::u16string rel = Slashed(relative);
  bool climbs = false;
  bool names = false;
  for (const std::u16string_view part : Components(rel)) {
    if (part == u"." || part == u"..") climbs = true;
    if (!part.empty()) names = true;
  }
  if (climbs || !names) return;
  const ncstring joined = ComputeFullPath(JoinPath(full.view(), rel).view(), 0, environment);
  const std::u16string_view j = joined.view();
  const bool baseEndsWithSeparator = full.view().ends_with(u'\\');
  if (!j.starts_with(full.view()) || j.size() <= full.size() + (baseEndsWithSeparator ? 0 : 1) ||
      (!baseEndsWithSeparator && j[full.size()] != u'\\')) {
    Finding("a joined relative name leaves its base");
  }
}

void CheckJoinSplit(std::u16string_view path) {
  if (path.find(u'\\') == std::u16string_view::npos || path.find(u"\\\\") != std::u16string_view::npos ||
      path.front() == u'\\' || path.back() == u'\\') {
    return;
  }
  const ParentAndName split = SplitPath(path);
  if (JoinPath(split.parent.view(), split.name.view()).view() != path) Finding("JoinPath does not undo SplitPath");
}

void CheckLevels(std::u16string_view path) {
  bool hasRoot = false;
  const std::vector<std::u16string_view> levels = PathHijackLevels(path, &hasRoot);
  const std::u16string_view root = GetPathRoot(path, true);
  if (hasRoot != !root.empty()) Finding("the levels' root disagrees with GetPathRoot");
  std::size_t previous = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::u16string_view level = levels[i];
    if (level.data() != path.data()) Finding("a level is not a prefix of the path");
    if (i == 0 && hasRoot) {
      if (level != root) Finding("the first level is not the root");
    } else {
      if (level.size() <= previous || level.back() == u'\\') Finding("a level is not longer or ends in a backslash");
      if (level.size() < path.size() && path[level.size()] != u'\\') Finding("a level ends inside a component");
    }
    previous = level.size();
  }
  std::size_t components = 0;
  for (const std::u16string_view part : Components(path.substr(root.size()))) components += part.empty() ? 0 : 1;
  if (levels.size() != components + (hasRoot ? 1 : 0)) Finding("levels and components differ in number");
}

std::u16string Hex(std::uint32_t number, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", width, number);
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

void CheckFileNames(std::u16string_view name, std::uint32_t number, std::size_t attempt) {
  if (TempDirName(name, number).view() != std::u16string(name) + Hex(number, 4)) Finding("TempDirName");
  const std::u16string expected =
      attempt == 0 ? std::u16string(name) + u".bak" : std::u16string(name) + u"." + Hex(number, 1) + u".bak";
  if (MoveCandidateName(name, attempt, number, u".bak").view() != expected) Finding("MoveCandidateName");
  const std::u16string_view stem = NameStem(name);
  if (stem.data() != name.data() && !name.empty()) Finding("NameStem is not a prefix");
  const std::size_t point = name.rfind(u'.');
  const std::size_t expectedSize = point == std::u16string_view::npos || point == 0 ? name.size() : point;
  if (stem.size() != expectedSize) Finding("NameStem does not end before the last point");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint32_t number = in.U32();
  const std::size_t attempt = in.Below(3);
  const std::u16string path = PathText(in);
  const std::u16string relative = PathText(in);
  CheckRoot(path);
  CheckExtendedForms(path);
  CheckFullPath(path, relative);
  CheckJoinSplit(path);
  CheckLevels(path);
  CheckFileNames(path, number, attempt);
  return 0;
}
