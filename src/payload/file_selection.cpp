/*
 * Decides whether a payload file is written and under which path, using only the group's
 * attributes, the request and the WriterContext. FileSelected combines the architecture, Windows
 * version and class tests, all of which must pass. TargetPath then joins directory and name and,
 * when UsesNumberedNames says so, passes the result through NumberedPath. The functions keep no
 * state, so the caller supplies the running count of created files.
 */
#include "payload/file_selection.h"

#include "support/number_text.h"
#include "support/path_forms.h"

namespace kesto {
namespace {

// -1, 0 or 1 as a is below, equal to or above b, major first.
int CompareVersions(const WindowsVersionNumbers& a, const WindowsVersionNumbers& b) noexcept {
  // The first number that differs decides, so 6.3.9600 is below 10.0.0 whatever the minor and
  // build are.
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.build != b.build) return a.build < b.build ? -1 : 1;
  return 0;
}

}  // namespace

bool ArchitectureSelected(std::uint8_t archMask, std::uint8_t target, bool windows64Bit) noexcept {
  if (target != 0) return (archMask & target) != 0;
  return (archMask & (windows64Bit ? kArchX64 : kArchX86)) != 0;
}

std::uint8_t SelectedArchitectures(const WriterContext& context) noexcept {
  // Masked so that the result holds architecture bits only.
  if (context.target != 0) return static_cast<std::uint8_t>(context.target & kArchBoth);
  return context.windows64Bit ? kArchX64 : kArchX86;
}

bool WindowsVersionSelected(const FileGroupAttributes& group, ExtractMode extract,
                            const WindowsVersionNumbers& running) noexcept {
  if (extract != ExtractMode::kNone) return true;
  switch (group.m_reqWinVerType) {
    case record_type::kMinWinVer:
      // Equality passes here and fails the test below, so two groups naming the same version, one
      // of each type, never both match on one system.
      return CompareVersions(running, group.m_reqWinVer) >= 0;
    case record_type::kBelowWinVer:
      return CompareVersions(running, group.m_reqWinVer) < 0;
    default:
      return true;
  }
}

bool FileSelected(const FileGroupAttributes& group, const ExtractionRequest& request,
                  const WriterContext& context) noexcept {
  // Each mask test needs a shared bit, so a group still in its ResetForRun state, with zero masks,
  // is never selected.
  return ArchitectureSelected(group.m_archMask, context.target, context.windows64Bit) &&
         WindowsVersionSelected(group, context.extract, context.runningVersion) &&
         (group.m_fileClass & request.m_classMask) != 0;
}

bool UsesNumberedNames(const WriterContext& context) noexcept {
  // Compares for equality because a single target bit must not turn numbering on.
  return context.target == (kTargetX86 | kTargetX64) || context.extract == ExtractMode::kFlat;
}

ncstring NumberedPath(std::u16string_view path, std::size_t number, std::u16string_view prefix) {
  // Splitting the joined path means that only the last component gets the number, even if the file
  // name brought directories of its own.
  const ParentAndName split = SplitPath(path);
  ncstring digits = DecimalText(static_cast<std::uint64_t>(number));
  ncstring numbered(prefix);
  // Pads to three digits without ever cutting: 7 becomes 007, while 1000 stays 1000.
  for (std::size_t i = digits.size(); i < 3; ++i) numbered += u'0';
  numbered += digits.view();
  ncstring result = JoinPath(split.parent.view(), numbered.view());
  result += u'_';
  result += split.name.view();
  return result;
}

ncstring TargetPath(const FileGroupAttributes& group, std::u16string_view baseDirectory, std::size_t createdCount,
                    const WriterContext& context) {
  // The token decides, not whether m_targetDir is empty.
  const std::u16string_view directory =
      group.m_targetDirToken != TargetDirToken::kNone ? group.m_targetDir.view() : baseDirectory;
  ncstring path = JoinPath(directory, group.m_fileName.view());
  if (!UsesNumberedNames(context)) return path;
  // With both architectures targeted but no flat extraction the prefix is empty, so the first file
  // is named like "000_uninst.exe".
  const std::u16string_view prefix = context.extract == ExtractMode::kFlat ? context.flatPrefix : std::u16string_view();
  return NumberedPath(path.view(), createdCount, prefix);
}

bool ReportsAndJournals(ExtractMode extract, const ExtractionRequest& request) noexcept {
  return extract != ExtractMode::kNone || request.IsBulk();
}

}  // namespace kesto
