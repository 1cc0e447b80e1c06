// The file writer's decisions that need no system: which files a run writes and their paths.
#include "payload/file_selection.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text_printers.h"

namespace kesto {
namespace {

// StartGroup runs first and the fields are set after it, as no record reader fills them here. The
// defaults name both architectures and the product class, so a test has to change only the
// attribute it is about. The name and m_hasFileName are set together, by hand.
FileGroupAttributes Group(std::uint8_t arch = kArchBoth, std::uint32_t fileClass = file_class::kProductFile) {
  FileGroupAttributes group;
  group.StartGroup();
  group.m_archMask = arch;
  group.m_fileClass = fileClass;
  group.m_fileName = u"Kesto.exe";
  group.m_hasFileName = true;
  return group;
}

// One row holds the answers for four architecture masks: x86, x64, both and 0. A target of 0 means
// that none was chosen, so the running Windows decides.
struct ArchCase {
  const char* name;
  std::uint8_t target;
  bool windows64Bit;
  bool x86Kept, x64Kept, bothKept, noneKept;
};

class Architecture : public ::testing::TestWithParam<ArchCase> {};

TEST_P(Architecture, KeepsTheFilesOfTheTargetOrOfTheRunningWindows) {
  const ArchCase& c = GetParam();
  EXPECT_EQ(ArchitectureSelected(kArchX86, c.target, c.windows64Bit), c.x86Kept);
  EXPECT_EQ(ArchitectureSelected(kArchX64, c.target, c.windows64Bit), c.x64Kept);
  EXPECT_EQ(ArchitectureSelected(kArchBoth, c.target, c.windows64Bit), c.bothKept);
  // A group with no architecture in its mask is refused in all five rows, even where both targets
  // are chosen.
  EXPECT_EQ(ArchitectureSelected(0, c.target, c.windows64Bit), c.noneKept);
}

// A target, once given, outweighs the running Windows. With kTargetX64 on a 32-bit system the x64
// file is kept and the x86 file dropped, although the system alone would choose the other way
// round. With both targets each single-architecture file is kept.
INSTANTIATE_TEST_SUITE_P(Cases, Architecture,
                         ::testing::Values(ArchCase{"NoTargetOn64BitWindows", 0, true, false, true, true, false},
                                           ArchCase{"NoTargetOn32BitWindows", 0, false, true, false, true, false},
                                           ArchCase{"TargetX86On64BitWindows", kTargetX86, true, true, false, true, false},
                                           ArchCase{"TargetX64On32BitWindows", kTargetX64, false, false, true, true, false},
                                           ArchCase{"TargetBoth", kTargetX86 | kTargetX64, false, true, true, true, false}),
                         [](const ::testing::TestParamInfo<ArchCase>& info) { return std::string(info.param.name); });

// The kind is the record type that brought the requirement, 0 for none; only then is the required
// version ignored. installKeeps holds for ExtractMode::kNone alone.
struct VersionCase {
  const char* name;
  std::uint8_t kind;
  WindowsVersionNumbers required;
  WindowsVersionNumbers running;
  bool installKeeps;
};

class WindowsVersionRequirement : public ::testing::TestWithParam<VersionCase> {};

// An installation compares major, minor and build in this order; extraction keeps every file.
TEST_P(WindowsVersionRequirement, AppliesToInstallationsOnly) {
  const VersionCase& c = GetParam();
  FileGroupAttributes group = Group();
  group.m_reqWinVerType = c.kind;
  group.m_reqWinVer = c.required;
  EXPECT_EQ(WindowsVersionSelected(group, ExtractMode::kNone, c.running), c.installKeeps);
  // Expected to be true also in the rows where installKeeps is false, so files for other Windows
  // versions can still be extracted.
  EXPECT_TRUE(WindowsVersionSelected(group, ExtractMode::kWithDirectories, c.running));
  EXPECT_TRUE(WindowsVersionSelected(group, ExtractMode::kFlat, c.running));
}

// The minimum is inclusive and the upper limit is not: 6.1.7601 meets a minimum of 6.1.7601, but
// 6.2.0 is not below 6.2.0. A higher part settles the matter before the lower ones are looked at:
// 6.3.65535 is below 10.0.0 because 6 is less than 10, whatever the minor and build numbers say.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsVersionRequirement,
    ::testing::Values(VersionCase{"NoRequirement", 0, {10, 0, 0}, {5, 1, 2600}, true},
                      VersionCase{"AtLeast10OnWindows10", record_type::kMinWinVer, {10, 0, 0}, {10, 0, 19045}, true},
                      VersionCase{"AtLeast10OnWindows81", record_type::kMinWinVer, {10, 0, 0}, {6, 3, 9600}, false},
                      VersionCase{"AtLeastSameVersion", record_type::kMinWinVer, {6, 1, 7601}, {6, 1, 7601}, true},
                      VersionCase{"AtLeastBuildAbove", record_type::kMinWinVer, {10, 0, 22000}, {10, 0, 19045}, false},
                      VersionCase{"AtLeastMinorDecidesBeforeBuild", record_type::kMinWinVer, {6, 2, 0}, {6, 3, 0}, true},
                      VersionCase{"BelowOnOlder", record_type::kBelowWinVer, {6, 2, 0}, {6, 1, 7601}, true},
                      VersionCase{"BelowOnSame", record_type::kBelowWinVer, {6, 2, 0}, {6, 2, 0}, false},
                      VersionCase{"BelowMajorDecides", record_type::kBelowWinVer, {10, 0, 0}, {6, 3, 65535}, true}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

// Each step spoils one condition and leaves the others fulfilled, so a refusal can come from that
// condition only. No target is set, so the 64-bit Windows in the context selects x64.
TEST(FileSelection, ArchitectureVersionAndClassAllHaveToAgree) {
  WriterContext context;
  context.windows64Bit = true;
  context.runningVersion = {6, 3, 9600};
  FileGroupAttributes group = Group(kArchX64, file_class::kEventSource);
  EXPECT_TRUE(FileSelected(group, ExtractionRequest{file_class::kEventSource}, context));
  EXPECT_FALSE(FileSelected(group, ExtractionRequest{kProductFilesClassMask}, context));
  group.m_archMask = kArchX86;
  EXPECT_FALSE(FileSelected(group, ExtractionRequest{file_class::kEventSource}, context));
  // A new group drops the x86 mask and the event-source class, which leaves the version as the
  // only possible reason to refuse: 6.3.9600 is below 10.0.0.
  group = Group();
  group.m_reqWinVerType = record_type::kMinWinVer;
  group.m_reqWinVer = {10, 0, 0};
  EXPECT_FALSE(FileSelected(group, ExtractionRequest{kProductFilesClassMask}, context));
  // Group and request stay the same; the mode alone turns the refusal into acceptance.
  context.extract = ExtractMode::kWithDirectories;
  EXPECT_TRUE(FileSelected(group, ExtractionRequest{kProductFilesClassMask}, context));
}

TEST(FileSelection, ReportsAndJournalsUnlessASingleFileOfAnInstallation) {
  EXPECT_TRUE(ReportsAndJournals(ExtractMode::kNone, ExtractionRequest{kProductFilesClassMask}));
  EXPECT_TRUE(ReportsAndJournals(ExtractMode::kNone, ExtractionRequest{0x10}));
  EXPECT_FALSE(ReportsAndJournals(ExtractMode::kNone, ExtractionRequest{file_class::kUninstaller}));
  // A second class bit next to the event-source bit does not bring reports and the journal back.
  EXPECT_FALSE(ReportsAndJournals(ExtractMode::kNone, ExtractionRequest{file_class::kEventSource | 0x40}));
  EXPECT_TRUE(ReportsAndJournals(ExtractMode::kWithDirectories, ExtractionRequest{file_class::kEventSource}));
  EXPECT_TRUE(ReportsAndJournals(ExtractMode::kFlat, ExtractionRequest{file_class::kUninstaller}));
}

// The number of files created so far goes in as created and becomes the number in the file name,
// so the first file gets 000.
struct PathCase {
  const char* name;
  ExtractMode extract;
  std::uint8_t target;
  std::u16string base;
  std::u16string fileName;
  std::size_t created;
  std::u16string expected;
};

class TargetPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(TargetPaths, JoinAndNumber) {
  const PathCase& c = GetParam();
  WriterContext context;
  context.extract = c.extract;
  context.target = c.target;
  // The prefix is set in every case, yet shows up in the flat ones only: K000_uninst.exe, but
  // 005_Kesto.exe when folders are kept.
  context.flatPrefix = u"K";
  FileGroupAttributes group = Group();
  group.m_fileName = c.fileName;
  EXPECT_EQ(std::u16string(TargetPath(group, c.base, c.created, context).view()), c.expected);
}

// Both targets together turn numbering on even without flat extraction. Variants for x86 and x64
// can share one file name, and the number keeps their paths apart.
constexpr std::uint8_t kBoth = kTargetX86 | kTargetX64;

// The created value has no effect unless the mode is flat or both targets are set:
// OneBackslashInserted passes 9 and gets no number. Three digits are a minimum width, so 12 gives
// 012 and 1234 stays whole. Exactly one backslash joins base and name, whether neither or both
// bring one, and an empty base adds none, which would otherwise turn a relative name into a rooted
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetPaths,
    ::testing::Values(
        PathCase{"OneBackslashInserted", ExtractMode::kWithDirectories, 0, u"D:\\x", u"a.dll", 9, u"D:\\x\\a.dll"},
        PathCase{"DoubleBackslashMerged", ExtractMode::kNone, 0, u"D:\\x\\", u"\\a.dll", 0, u"D:\\x\\a.dll"},
        PathCase{"EmptyBaseConcatenates", ExtractMode::kNone, 0, u"", u"a.dll", 0, u"a.dll"},
        PathCase{"Subfolder", ExtractMode::kWithDirectories, 0, u"D:\\x", u"bin\\a.dll", 0, u"D:\\x\\bin\\a.dll"},
        PathCase{"FlatFirstFile", ExtractMode::kFlat, 0, u"D:\\x", u"uninst.exe", 0, u"D:\\x\\K000_uninst.exe"},
        PathCase{"FlatSecondFile", ExtractMode::kFlat, kTargetX64, u"D:\\x\\", u"KestoCore.dll", 1,
                 u"D:\\x\\K001_KestoCore.dll"},
        PathCase{"BothTargetsWithoutFlatHaveNoLetter", ExtractMode::kWithDirectories, kBoth, u"D:\\x", u"Kesto.exe", 5,
                 u"D:\\x\\005_Kesto.exe"},
        PathCase{"NumberGrowsBeyondThreeDigits", ExtractMode::kFlat, kBoth, u"D:\\x", u"a", 1234, u"D:\\x\\K1234_a"},
        PathCase{"NumberGoesOnTheLastComponent", ExtractMode::kWithDirectories, kBoth, u"D:\\x", u"bin\\a.dll", 12,
                 u"D:\\x\\bin\\012_a.dll"},
        PathCase{"RootDirectory", ExtractMode::kFlat, 0, u"D:\\", u"a.dll", 3, u"D:\\K003_a.dll"},
        PathCase{"NoDirectoryAtAll", ExtractMode::kFlat, 0, u"", u"a.dll", 7, u"K007_a.dll"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(TargetPathsDirectory, TheGroupsTargetDirectoryReplacesTheBase) {
  WriterContext context;
  FileGroupAttributes group = Group();
  // The token decides that the base is replaced, not the directory's text. It stays set when the
  // directory is cleared below, and the result is then the bare name and not a path under D:\x.
  group.m_targetDirToken = TargetDirToken::kSystem32;
  group.m_targetDir = u"C:\\Windows\\system32";
  EXPECT_EQ(std::u16string(TargetPath(group, u"D:\\x", 0, context).view()), u"C:\\Windows\\system32\\Kesto.exe");
  // A system directory that could not be read: the name as it stands.
  group.m_targetDir.clear();
  EXPECT_EQ(std::u16string(TargetPath(group, u"D:\\x", 0, context).view()), u"Kesto.exe");
}

}  // namespace
}  // namespace kesto
