// WriteFilesFromLzmaStream writing real files: the demo product's payload (as the build embedded
// it in KestoInstaller.exe) under every selection, and record streams built here, embedded as
// resource "BINARY" 130 of a copy of a small test program, for existing files, target
// directories, the journal, pending deletions and every failure with its rollback. The system's
// answers that Wine cannot vary (64-bit Windows, its version, the system directories, the WOW64
// redirection) and a failing WriteFile come from test doubles.
#include "payload/write_files_from_lzma_stream_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "common/file_tree_win.h"
#include "common/operations_fixture_win.h"
#include "installer/exit_codes.h"
#include "installer/message_flags.h"
#include "installer/product.h"
#include "installer/run_exit.h"
#include "payload_packer.h"
#include "payload_test_support.h"
#include "support/error_text.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

using testing::Bytes;
using testing::BuiltProgramPath;
using testing::Filler;
using testing::Pack;
using testing::Records;
using testing::ScratchDir;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A copy of a small test program carrying the payload as resource "BINARY" 130, loaded as data.
class PayloadModule {
 public:
  // Copies the program, adds the payload to the copy and only then maps it, because Windows does
  // not let a mapped image be rewritten. The checks are EXPECT_ since the fatal ASSERT_ macros
  // return from the function, which does not compile in a constructor. After a failure the test
  // therefore goes on, possibly with a null module.
  explicit PayloadModule(const Bytes& payload) {
    const std::wstring path = m_dir.Join(L"payload.exe");
    EXPECT_TRUE(CopyFileW(BuiltProgramPath(L"exit_with.exe").c_str(), path.c_str(), FALSE));
    const HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
    EXPECT_NE(update, nullptr);
    // The const_cast is needed because UpdateResourceW takes a non-const pointer for the data.
    EXPECT_TRUE(UpdateResourceW(update, L"BINARY", MAKEINTRESOURCEW(130), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                const_cast<std::uint8_t*>(payload.data()), static_cast<DWORD>(payload.size())));
    // The new resource reaches the file only with this call: FALSE writes the collected changes,
    // TRUE would discard them.
    EXPECT_TRUE(EndUpdateResourceW(update, FALSE));
    // Mapped as data, so none of the program's code runs, while FindResourceW and its companions
    // still accept the handle.
    m_module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    EXPECT_NE(m_module, nullptr);
  }
  ~PayloadModule() {
    // The destructor body runs before the members are destroyed, so payload.exe is no longer
    // mapped when m_dir goes. A mapped image could not be deleted.
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  // The object owns the module handle; a copy would free it a second time.
  PayloadModule(const PayloadModule&) = delete;
  PayloadModule& operator=(const PayloadModule&) = delete;
  HMODULE Get() const { return m_module; }

 private:
  ScratchDir m_dir;
  HMODULE m_module = nullptr;
};

// How a run ended.
struct Outcome {
  // At most one of the two fields is filled by the helpers below. Both empty means the run
  // completed, which is what Completed() returns.
  std::optional<std::uint32_t> exitCode;  // SilentExit
  std::u16string error;                    // an exception of the program's family
  bool operator==(const Outcome&) const = default;
};
Outcome Completed() { return {}; }
Outcome Exited(std::uint32_t code) { return {code, {}}; }
Outcome Failed(std::u16string text) { return {std::nullopt, std::move(text)}; }

// GoogleTest finds this function by its name and parameter types and uses it when a comparison of
// two outcomes fails, so the message shows the exit code and the error text rather than raw bytes.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << (o.exitCode ? "exit " + std::to_string(*o.exitCode) : std::string("no exit")) << ", error \""
      << ToUtf8ForTest(o.error) << "\"";
}

// Builds the text through the program's own exception type, so expected outputs need not spell out
// system messages.
std::u16string Describe(DWORD error, std::u16string_view call) {
  return std::u16string(WinApiError(error, ncstring(call)).Description());
}

class WriteFilesTest : public testing::OperationsTest {
 protected:
  // The base fixture is set up first, since the state and the fakes changed here belong to it.
  // Both system folders point into scratch directories, so the tests that write sys.dll leave the
  // machine's own folders alone.
  void SetUp() override {
    OperationsTest::SetUp();
    State().InitializeProduct(ProductVersionText().view());
    // The extractor's answers of the test: 64-bit Windows 10, system folders in the scratch area.
    fileCalls.windows64Bit = true;
    fileCalls.version = WindowsVersionNumbers{10, 0, 19045};
    fileCalls.systemDirectory = U16(system.Path());
    fileCalls.wow64Directory = U16(wow64.Path());
  }

  // Returned on the heap so that a test decides when the object dies. Destroying an uncommitted
  // object is what triggers the rollback, and many tests do it by closing a block and then looking
  // at the directory and the output.
  std::unique_ptr<WriteFilesFromLzmaStream> Make(HMODULE module, PayloadMemory& memory = DefaultPayloadMemory()) {
    return std::make_unique<WriteFilesFromLzmaStream>(prompt, sharedCalls, module, memory);
  }

  // Turns the ways a run can end into a value that can be compared. 130 is the resource number
  // PayloadModule embeds under, and an empty base means the test's scratch directory. An exception
  // of another type is not caught and fails the test. The object outlives the call, so a test can
  // run it again with another mask.
  Outcome Run(WriteFilesFromLzmaStream& files, std::uint32_t mask, const std::wstring& base = L"") {
    try {
      files.Run(130, U16(base.empty() ? dir.Path() : base), mask);
      return Completed();
    } catch (const SilentExit& exit) {
      return Exited(exit.exitCode);
    } catch (const WException& e) {
      return Failed(std::u16string(e.Description()));
    }
  }

  // These three helpers give the exact text for one file, line end or leading blank included.
  // Joined in order they form the whole output or journal, so an extra, missing or misplaced entry
  // fails the comparison.
  std::u16string Extracting(const std::wstring& name) const { return u"Extracting file \"" + Path(name) + u"\"\n"; }
  std::u16string Removing(const std::wstring& name) const {
    return u"Rollback: Removing previously created file \"" + Path(name) + u"\"\n";
  }
  std::u16string DelFile(const std::wstring& name) const { return u" \"-delFile=" + Path(name) + u"\""; }

  // The extractor's answers and file calls are part of the fixture's one fake.
  testing::FakeSystemCalls& fileCalls = calls;
  // Kept apart from the scratch directory the runs extract to, so a file written to a system
  // folder does not show up in the tree of that directory.
  ScratchDir system;
  ScratchDir wow64;
};

// --- The demo product's payload, written for real ------------------------------------------

std::filesystem::path BuildTree() { return std::filesystem::path(BuiltProgramPath(L"")).parent_path().parent_path(); }

// Holds plain pointers and owns nothing: the strings must live as long as the test cases do.
struct DemoFile {
  const wchar_t* name;
  const char* source;  // in the build tree's product/stage
};

// One run per mask, all on the same object; the file list covers the passes together. The build's
// stage directory supplies the expected contents.
struct DemoCase {
  const char* name;
  ExtractMode extract;
  std::uint8_t target;
  bool windows64Bit;
  std::vector<std::uint32_t> masks;
  std::vector<DemoFile> files;  // in creation order
};

constexpr std::uint8_t kBoth = kTargetX86 | kTargetX64;

// Lists what each combination of extraction mode, target and Windows kind must produce. The cases
// are built once, when the suite is instantiated, and are used later, after this function has
// returned.
std::vector<DemoCase> DemoCases() {
  const std::vector<DemoFile> product = {{L"uninst.exe", "uninst.exe"},
                                         {L"KestoCore.dll", "KestoCore.dll"},
                                         {L"KestoDefaults.ini", "KestoDefaults.ini"},
                                         {L"Kesto.exe", "Kesto.exe"},
                                         {L"ViDada32.exe", "ViDada32.exe"}};
  // Appends the extra files to the common ones and gives the names their numbers. A null prefix
  // leaves the names alone, whereas an empty prefix still numbers them, as in
  // "005_HvEventSource.exe".
  auto with = [&](std::vector<DemoFile> files, const wchar_t* prefix, std::vector<DemoFile> more) {
    files.insert(files.end(), more.begin(), more.end());
    std::vector<DemoFile> named;
    // DemoFile keeps only a pointer to the name, so the strings must survive this function. Each
    // sits in its own heap object because growing the vector would otherwise move short strings,
    // whose characters lie inside the string object, and leave earlier pointers dangling.
    static std::vector<std::unique_ptr<std::wstring>> keep;  // names outlive the cases
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (prefix == nullptr) {
        named.push_back(files[i]);
        continue;
      }
      std::wstring number = std::to_wstring(i);
      // Pads to three digits: for 5 the size is 1, so two zeros go in front and give "005". The
      // min keeps the unsigned subtraction from wrapping round once a number has more than three
      // digits.
      number.insert(0, 3 - std::min<std::size_t>(3, number.size()), L'0');
      // With prefix "K", the first file becomes "K000_uninst.exe". The five common files take 000
      // to 004, so an event source gets 005, and a second one 006.
      keep.push_back(std::make_unique<std::wstring>(prefix + number + L"_" + files[i].name));
      named.push_back({keep.back()->c_str(), files[i].source});
    }
    return named;
  };
  const DemoFile x86 = {L"HvEventSource.exe", "x86/HvEventSource.exe"};
  const DemoFile x64 = {L"HvEventSource.exe", "x64/HvEventSource.exe"};
  // Product files first, the event source second. The expected numbers continue from the first
  // pass into the second, which works only because both passes go through one object.
  const std::vector<std::uint32_t> extractPasses = {kProductFilesClassMask, file_class::kEventSource};
  // Without a target the kind of Windows picks the event source: x64 on 64-bit, x86 on 32-bit. A
  // given target overrides that, so FlatTargetX64 expects the x64 file on 32-bit Windows too. With
  // both targets two files of the same name are wanted, and the numbers keep them apart even when
  // the mode is not flat.
  return {
      {"ExtractOn64BitWindows", ExtractMode::kWithDirectories, 0, true, extractPasses, with(product, nullptr, {x64})},
      {"ExtractOn32BitWindows", ExtractMode::kWithDirectories, 0, false, extractPasses, with(product, nullptr, {x86})},
      {"FlatWithoutTarget", ExtractMode::kFlat, 0, true, extractPasses, with(product, L"K", {x64})},
      {"FlatTargetX86", ExtractMode::kFlat, kTargetX86, true, extractPasses, with(product, L"K", {x86})},
      {"FlatTargetX64", ExtractMode::kFlat, kTargetX64, false, extractPasses, with(product, L"K", {x64})},
      {"FlatBothTargets", ExtractMode::kFlat, kBoth, true, extractPasses, with(product, L"K", {x86, x64})},
      {"BothTargetsWithoutFlat", ExtractMode::kWithDirectories, kBoth, true, extractPasses,
       with(product, L"", {x86, x64})},
      {"InstallationUninstallerAlone", ExtractMode::kNone, 0, true, {file_class::kUninstaller},
       {{L"uninst.exe", "uninst.exe"}}},
      {"InstallationEventSourceAlone", ExtractMode::kNone, 0, true, {file_class::kEventSource}, {x64}},
      {"InstallationEventSourceOn32BitWindows", ExtractMode::kNone, 0, false, {file_class::kEventSource}, {x86}},
  };
}

class DemoPayload : public WriteFilesTest, public ::testing::WithParamInterface<DemoCase> {
 protected:
  // The installer is loaded once for all cases. A failed load leaves the handle null, which each
  // test checks before it uses it.
  static void SetUpTestSuite() {
    s_installer = LoadLibraryExW(BuiltProgramPath(L"KestoInstaller.exe").c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  static void TearDownTestSuite() {
    if (s_installer != nullptr) FreeLibrary(s_installer);
  }
  static HMODULE s_installer;
};
// GoogleTest runs the set-up and tear-down above once around the whole suite, so the handle has to
// be static and needs this definition outside the class.
HMODULE DemoPayload::s_installer = nullptr;

TEST_P(DemoPayload, WritesTheSelectedFiles) {
  const DemoCase& c = GetParam();
  ASSERT_NE(s_installer, nullptr);
  State().m_extract = c.extract;
  State().m_target = c.target;
  fileCalls.windows64Bit = c.windows64Bit;
  auto files = Make(s_installer);
  // Stops at the first pass that does not complete, since the later comparisons would only repeat
  // that failure. The mask is printed to tell which pass it was.
  for (const std::uint32_t mask : c.masks) ASSERT_EQ(Run(*files, mask), Completed()) << mask;

  std::map<std::wstring, std::string> expected;
  std::vector<std::u16string> created;
  std::u16string output, journal;
  // Derives the directory tree, the list of created files, the output and the journal from the one
  // list, in its order. The tree is a map and ignores order; the other three do not.
  for (const DemoFile& f : c.files) {
    expected[f.name] = Text(packer::ReadWholeFile(BuildTree() / "product" / "stage" / f.source));
    created.push_back(Path(f.name));
    if (c.extract != ExtractMode::kNone) {
      output += Extracting(f.name);
      journal += DelFile(f.name);
    }
  }
  EXPECT_EQ(testing::FileTree(dir.Path()), expected);
  std::vector<std::u16string> actual;
  for (const ncstring& path : files->CreatedFiles()) actual.emplace_back(path.view());
  EXPECT_EQ(actual, created);
  // A single file of an installation goes quietly: no line, no journal entry.
  EXPECT_EQ(Output(), output);
  EXPECT_EQ(Journal(), journal);
  if (c.masks == std::vector<std::uint32_t>{file_class::kUninstaller}) {
    // The uninstaller comes first: decoding stops at the end of the output chunk after it.
    EXPECT_TRUE(files->Extractor().StoppedEarly());
    // Less than half of the payload may have been decoded. The next check requires whole chunks,
    // so decoding ended on a chunk boundary and not in the middle of one.
    EXPECT_LT(files->Extractor().DecodedBytes(), files->Extractor().StatedSize() / 2);
    EXPECT_EQ(files->Extractor().DecodedBytes() % kOutputChunkSize, 0u);
  }
  // Has to come before the object is destroyed, as an uncommitted object would remove the files
  // again. The count after the reset shows that they stayed.
  files->Commit();
  files.reset();
  EXPECT_EQ(testing::FileTree(dir.Path()).size(), c.files.size());
}

// The last argument names each test after its case. GoogleTest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, DemoPayload, ::testing::ValuesIn(DemoCases()),
                         [](const ::testing::TestParamInfo<DemoCase>& info) { return std::string(info.param.name); });

// --- Streams built here ---------------------------------------------------------------------

packer::PackedFileGroup GroupOf(std::string name, std::uint32_t fileClass = file_class::kProductFile,
                           std::uint8_t options = 0) {
  // Fields not set here keep the defaults of PackedFileGroup. Tests that need another architecture
  // mask or target directory change the returned value.
  packer::PackedFileGroup group;
  group.name = std::move(name);
  group.fileClass = fileClass;
  group.options = options;
  return group;
}

// Follows the numbering over four files. "a.txt" gets 000, "b.txt" is dropped, "c.txt" would be
// 001 but its file exists and is kept, so "d.txt" gets 001 as well.
TEST_F(WriteFilesTest, SkippedAndDroppedFilesDoNotUseANumber) {
  State().m_extract = ExtractMode::kFlat;
  packer::PackedFileGroup none = GroupOf("b.txt");
  // No bit is set, so the file matches no architecture. It must not be written, reported or
  // counted.
  none.archMask = 0;
  const PayloadModule module(Pack(Records()
                                      .File("a.txt", Bytes{'a'})
                                      .Group(none, Bytes{'b'})
                                      .Group(GroupOf("c.txt", 4, kOptionKeepExisting), Bytes{'c'})
                                      .File("d.txt", Bytes{'d'})
                                      .Stream()));
  // The existing file must bear the name the run will work out for "c.txt", number included, or
  // nothing would be skipped.
  ASSERT_TRUE(testing::WriteTestFile(dir.Join(L"K001_c.txt"), "old"));
  auto files = Make(module.Get());
  EXPECT_EQ(Run(*files, kProductFilesClassMask), Completed());
  EXPECT_EQ(testing::FileTree(dir.Path()), (std::map<std::wstring, std::string>{
                                     {L"K000_a.txt", "a"}, {L"K001_c.txt", "old"}, {L"K001_d.txt", "d"}}));
  EXPECT_EQ(Output(), Extracting(L"K000_a.txt") + Extracting(L"K001_c.txt") + u"Skipping file \"" +
                          Path(L"K001_c.txt") + u"\" - file already exists.\n" + Extracting(L"K001_d.txt"));
  // The kept file is missing from the journal because this run did not create it.
  EXPECT_EQ(Journal(), DelFile(L"K000_a.txt") + DelFile(L"K001_d.txt"));
  files->Commit();
}

// One way to meet a file that already exists. The answer is what the prompt fake returns, and is 0
// where no prompt may appear. No exit code means the run goes on to the end.
struct ExistingCase {
  const char* name;
  bool force;
  bool interactive;
  int answer;
  std::uint8_t options;
  bool asked;
  std::optional<std::uint32_t> exitCode;
  std::u16string_view lines;  // after the "Extracting file" line of the existing file
  bool overwritten;
};

class ExistingFile : public WriteFilesTest, public ::testing::WithParamInterface<ExistingCase> {};

// The existing file stands between two new ones: "first.txt" shows whether an ended run is rolled
// back, "last.txt" whether the run went on. The object lives in an inner block so that the checks
// below it see the state after its destruction.
TEST_P(ExistingFile, IsDecidedBeforeItIsTouched) {
  const ExistingCase& c = GetParam();
  State().m_extract = ExtractMode::kWithDirectories;
  State().m_force = c.force;
  State().m_interactive = c.interactive;
  prompts.answer = c.answer;
  const PayloadModule module(Pack(Records()
                                      .File("first.txt", Bytes{'1'})
                                      .Group(GroupOf("exists.txt", 4, c.options), Bytes{'n', 'e', 'w'})
                                      .File("last.txt", Bytes{'2'})
                                      .Stream()));
  ASSERT_TRUE(testing::WriteTestFile(dir.Join(L"exists.txt"), "old"));
  {
    auto files = Make(module.Get());
    EXPECT_EQ(Run(*files, kProductFilesClassMask), c.exitCode ? Exited(*c.exitCode) : Completed());
    std::u16string lines(c.lines);
    // The path is known only at run time while the case texts are constants, so '%' marks where it
    // goes. Texts without the mark are used as they are.
    if (const std::size_t at = lines.find(u'%'); at != std::u16string::npos) lines.replace(at, 1, Path(L"exists.txt"));
    std::u16string expected = Extracting(L"first.txt") + Extracting(L"exists.txt") + lines;
    if (!c.exitCode) expected += Extracting(L"last.txt");
    EXPECT_EQ(Output(), expected);
    // From here on the output holds only what the destructor writes, which is what the comparison
    // further down relies on.
    out.Clear();
    if (!c.exitCode) files->Commit();
  }
  ASSERT_EQ(prompts.shown.size(), c.asked ? 1u : 0u);
  if (c.asked) {
    EXPECT_EQ(prompts.shown[0].first, kMbYesNo | kMbIconWarning);
    EXPECT_EQ(prompts.shown[0].second, u"File \"" + Path(L"exists.txt") +
                                           u"\" already exists.\nDo you want it to be overwritten?\nClicking \"Yes\" "
                                           u"will overwrite the file, clicking \"No\" will abort the installation.");
  }
  EXPECT_EQ(testing::ReadTestFile(dir.Join(L"exists.txt")), c.overwritten ? "new" : "old");
  // No backup may be left beside the file, whether it was overwritten and committed or never
  // touched.
  EXPECT_EQ(GetFileAttributesW(dir.Join(L"exists.txt.~replaced").c_str()), INVALID_FILE_ATTRIBUTES);
  // Overwriting counts as an ignored error and must set this warning bit. A kept file and a
  // refused one must not set it.
  EXPECT_EQ((State().m_warnings & exit_code::kWarningErrorsIgnored) != 0, c.overwritten);
  // Only an overwritten file belongs in the journal. With the keep option the file was not
  // written, and in a run that ended nothing was done to it.
  const bool journaled = c.options == 0 && !c.exitCode;
  EXPECT_EQ(Journal().find(DelFile(L"exists.txt")) != std::u16string::npos, journaled);
  if (c.exitCode) {
    // The run ended: the destructor removed what it had written, and left the existing file.
    EXPECT_EQ(Output(), Removing(L"first.txt"));
    EXPECT_EQ(testing::FileTree(dir.Path()), (std::map<std::wstring, std::string>{{L"exists.txt", "old"}}));
  }
}

constexpr std::u16string_view kRefused =
    u"ERROR: The specified file already exists\nNote: Use the -force parameter to continue despite failure\n"
    u"Aborting...\n\n";
// The note about "-force" is absent here: in an interactive run the user has been asked and has
// said no.
constexpr std::u16string_view kRefusedInteractive = u"ERROR: The specified file already exists\nAborting...\n\n";
constexpr std::u16string_view kPassedOver = u"Warning: The specified file already exists\n";

// The combinations show which setting wins. The keep option is stronger than "-force": the file
// stays "old" in both cases and no warning is recorded. "-force" overwrites without asking, and a
// prompt appears only in an interactive run without it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExistingFile,
    ::testing::Values(
        ExistingCase{"UnattendedWithoutForce", false, false, 0, 0, false, exit_code::kFileExists, kRefused, false},
        ExistingCase{"Force", true, false, 0, 0, false, std::nullopt, kPassedOver, true},
        ExistingCase{"InteractiveYes", false, true, kIdYes, 0, true, std::nullopt, kPassedOver, true},
        ExistingCase{"InteractiveNo", false, true, kIdNo, 0, true, exit_code::kFileExists, kRefusedInteractive, false},
        ExistingCase{"KeepExistingWithoutForce", false, false, 0, kOptionKeepExisting, false, std::nullopt,
                     u"Skipping file \"%\" - file already exists.\n", false},
        ExistingCase{"KeepExistingWithForce", true, false, 0, kOptionKeepExisting, false, std::nullopt,
                     u"Skipping file \"%\" - file already exists.\n", false}),
    [](const ::testing::TestParamInfo<ExistingCase>& info) { return std::string(info.param.name); });

// --- Files replaced with "-force" --------------------------------------------------------------

enum class Ending { kCommit, kDestroyed, kLaterFailure, kDestroyedNoRollback };

// Each case gives one way for the run to end and what must then lie in the directory.
struct ReplacedCase {
  const char* name;
  Ending ending;
  std::string expected;        // the content of exists.txt afterwards
  bool backupLeft;             // a ".~replaced" file beside it afterwards
};

class ReplacedFileTest : public WriteFilesTest, public ::testing::WithParamInterface<ReplacedCase> {};

// The file a forced run overwrites waits beside the new one until the run ends: the commit
// deletes it, a rollback (the object destroyed uncommitted, or a failure later in the payload)
// puts it back with its content and attributes, together with the pending deletion of its path
// that the run cancelled.
TEST_P(ReplacedFileTest, ComesBackUnlessCommitted) {
  const ReplacedCase& c = GetParam();
  State().m_force = true;
  State().m_noRollback = c.ending == Ending::kDestroyedNoRollback;
  Records records;
  records.File("first.txt", Bytes{'1'}).File("exists.txt", Bytes{'n', 'e', 'w'});
  // A record of an unknown type makes the run fail after "exists.txt" has been replaced and before
  // "last.txt" is reached. 0x6A is the 106 in the expected message.
  if (c.ending == Ending::kLaterFailure) records.Add(0x6A, "");
  records.File("last.txt", Bytes{'2'});
  const PayloadModule module(Pack(records.Stream()));
  const std::wstring existing = dir.Join(L"exists.txt");
  ASSERT_TRUE(testing::WriteTestFile(existing, "old"));
  ASSERT_TRUE(SetFileAttributesW(existing.c_str(), FILE_ATTRIBUTE_ARCHIVE));
  // Read back from the file instead of assuming the value just set, so the later comparison covers
  // whatever attributes the file system reports.
  const DWORD attributes = GetFileAttributesW(existing.c_str());
  // Windows keeps these entries in pairs of source and destination, and an empty destination means
  // the source is deleted at the next restart. So three deletions are pending here, the first for
  // a file the payload does not contain.
  const std::vector<std::wstring> pending = {L"\\??\\" + dir.Join(L"other.txt"), L"", L"\\??\\" + existing, L"",
                                             L"\\??\\" + dir.Join(L"last.txt"), L""};
  SetPendingRenames(pending);
  {
    auto files = Make(module.Get());
    const Outcome outcome = Run(*files, kProductFilesClassMask);
    if (c.ending == Ending::kLaterFailure) {
      EXPECT_EQ(outcome, Failed(u"WriteFilesFromLzmaStream::ProcessHeader() - unsupported header message type 106"));
    } else {
      EXPECT_EQ(outcome, Completed());
      // While the run is open the new file is in place and the old one waits.
      EXPECT_EQ(testing::ReadTestFile(existing), "new");
      EXPECT_EQ(testing::ReadTestFile(existing + L".~replaced"), "old");
    }
    // The closing brace below destroys the object. For the two cases that end without a commit,
    // that is where the rollback happens or is held back; after the later failure, Run() has
    // already failed.
    if (c.ending == Ending::kCommit) files->Commit();
  }
  EXPECT_EQ(testing::ReadTestFile(existing), c.expected);
  std::map<std::wstring, std::string> expected = {{L"exists.txt", c.expected}};
  if (c.backupLeft) expected[L"exists.txt.~replaced"] = "old";
  if (c.ending == Ending::kCommit || c.ending == Ending::kDestroyedNoRollback) {
    expected[L"first.txt"] = "1";
    expected[L"last.txt"] = "2";
  }
  EXPECT_EQ(testing::FileTree(dir.Path()), expected);
  const bool rolledBack = c.ending == Ending::kDestroyed || c.ending == Ending::kLaterFailure;
  if (rolledBack) {
    EXPECT_EQ(GetFileAttributesW(existing.c_str()), attributes);
    // The whole list is compared, so a restored entry has to return to its old place between the
    // other two and not at the end.
    EXPECT_EQ(PendingRenames(), pending);
    // The order matters: the new file must be gone before the old one can take its name back, and
    // the pending deletion follows last. The output also holds the earlier lines of the run, hence
    // the search instead of an equality check.
    EXPECT_NE(Output().find(Removing(L"exists.txt") + u"Rollback: Restoring replaced file \"" + Path(L"exists.txt") +
                            u"\"\nRollback: Restoring pending deletion of \"" + Path(L"exists.txt") + u"\" on reboot\n"),
              std::u16string::npos)
        << ToUtf8ForTest(Output());
  } else {
    // Kept: the cancelled deletions stay cancelled.
    EXPECT_EQ(PendingRenames(), (std::vector<std::wstring>{L"\\??\\" + dir.Join(L"other.txt"), L""}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacedFileTest,
    ::testing::Values(ReplacedCase{"CommitDeletesTheOldFile", Ending::kCommit, "new", false},
                      ReplacedCase{"DestroyedUncommittedPutsItBack", Ending::kDestroyed, "old", false},
                      ReplacedCase{"LaterFailurePutsItBack", Ending::kLaterFailure, "old", false},
                      // "-noRollback" undoes nothing, and deletes nothing the user had either.
                      ReplacedCase{"NoRollbackKeepsBoth", Ending::kDestroyedNoRollback, "new", true}),
    [](const ::testing::TestParamInfo<ReplacedCase>& info) { return std::string(info.param.name); });

// A file that the creation could not replace fails as the creation would, with "-force" too, and
// stays as it was, under its own name: a hidden file (creating a normal file over it is refused)
// and a file in use without sharing writes. (Read-only files cannot be shown here: the tests run
// as root, for whom Wine opens them for writing.)
TEST_F(WriteFilesTest, FileThatCannotBeOverwrittenFailsAndStays) {
  State().m_force = true;
  const PayloadModule module(Pack(Records().File("first.txt", Bytes{'1'}).File("exists.txt", Bytes{'n'}).Stream()));
  const std::wstring existing = dir.Join(L"exists.txt");
  // Two obstacles with different errors: creating over a hidden file gives "access denied", while
  // the open handle gives a sharing violation.
  for (const bool hidden : {true, false}) {
    out.Clear();
    ASSERT_TRUE(testing::WriteTestFile(existing, "old"));
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (hidden) {
      ASSERT_TRUE(SetFileAttributesW(existing.c_str(), FILE_ATTRIBUTE_HIDDEN));
    } else {
      // Shares reading only. Any attempt to open the file for writing, or to rename it, fails
      // while this handle is open.
      holder = CreateFileW(existing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    const DWORD attributes = GetFileAttributesW(existing.c_str());
    const DWORD error = hidden ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION;
    {
      auto files = Make(module.Get());
      EXPECT_EQ(Run(*files, kProductFilesClassMask), Exited(exit_code::kFileNotWritten)) << "hidden " << hidden;
      EXPECT_NE(Output().find(u"ERROR: Extracting file failed: " + Describe(error, u"CreateFile()") + u"\n"),
                std::u16string::npos)
          << ToUtf8ForTest(Output());
    }
    // Closed only after the object is destroyed, so the file was in use during the rollback as
    // well as during the run.
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    // "first.txt" was rolled back, and no ".~replaced" copy lies beside the old file.
    EXPECT_EQ(testing::FileTree(dir.Path()), (std::map<std::wstring, std::string>{{L"exists.txt", "old"}}));
    EXPECT_EQ(GetFileAttributesW(existing.c_str()), attributes);
    // Without this the next round could not write its test file, for the same reason that the run
    // was refused: a normal file cannot be created over a hidden one.
    SetFileAttributesW(existing.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A pending deletion cancelled for a path whose creation then failed is restored too.
TEST_F(WriteFilesTest, CancelledDeletionOfAFailedFileIsRestored) {
  State().m_extract = ExtractMode::kWithDirectories;
  // One entry is for a file that gets written, the other for one whose folder does not exist, so
  // its creation fails.
  const std::vector<std::wstring> pending = {L"\\??\\" + dir.Join(L"a.txt"), L"",
                                             L"\\??\\" + dir.Join(L"missing\\b.txt"), L""};
  SetPendingRenames(pending);
  const PayloadModule module(Pack(Records().File("a.txt", Bytes{'a'}).File("missing\\b.txt", Bytes{'b'}).Stream()));
  {
    auto files = Make(module.Get());
    EXPECT_EQ(Run(*files, kProductFilesClassMask), Exited(exit_code::kFileNotWritten));
    // Both entries are already gone while the object is alive, so the cancelling comes before the
    // attempt to create the file. If the list of cancelled entries held created files only, the
    // second entry would be lost.
    EXPECT_TRUE(PendingRenames().empty());
  }
  EXPECT_EQ(PendingRenames(), pending);
  EXPECT_TRUE(testing::FileTree(dir.Path()).empty());
}

// --- Failures ---------------------------------------------------------------------------------

struct CreateFailureCase {
  // The exit code and the console text are the same in the three cases. They differ in whether a
  // message box appears and whether the written files are removed.
  const char* name;
  bool interactive;
  bool noRollback;
};

class CreateFailure : public WriteFilesTest, public ::testing::WithParamInterface<CreateFailureCase> {};

// A file whose folder does not exist cannot be created. A bulk request ends the run with 109; the
// files written so far go when the operation is destroyed, unless "-noRollback".
TEST_P(CreateFailure, OfABulkRequestEndsTheRun) {
  const CreateFailureCase& c = GetParam();
  State().m_extract = ExtractMode::kWithDirectories;
  State().m_interactive = c.interactive;
  State().m_noRollback = c.noRollback;
  const PayloadModule module(Pack(
      Records().File("a.txt", Bytes{'a'}).File("b.txt", Bytes{'b'}).File("missing\\c.txt", Bytes{'c'}).Stream()));
  // The missing part is the folder, so Windows reports a path that was not found, not a file that
  // was not found.
  const std::u16string description = Describe(ERROR_PATH_NOT_FOUND, u"CreateFile()");
  {
    auto files = Make(module.Get());
    EXPECT_EQ(Run(*files, kProductFilesClassMask), Exited(exit_code::kFileNotWritten));
    EXPECT_EQ(Output(), Extracting(L"a.txt") + Extracting(L"b.txt") + Extracting(L"missing\\c.txt") +
                            u"ERROR: Extracting file failed: " + description + u"\nAborting...\n\n");
    // The file that could not be created is not in the list. The other two are still there, since
    // an exit of this kind leaves the removal to the destructor.
    EXPECT_EQ(files->CreatedFiles().size(), 2u);
    out.Clear();
  }
  if (c.interactive) {
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].first, kMbIconError);
    EXPECT_EQ(prompts.shown[0].second, u"Extracting file \"" + Path(L"missing\\c.txt") + u"\" failed.\n" + description);
  } else {
    EXPECT_TRUE(prompts.shown.empty());
  }
  if (c.noRollback) {
    EXPECT_EQ(Output(), u"");
    EXPECT_EQ(testing::FileTree(dir.Path()).size(), 2u);
  } else {
    // The last file written goes first. The failed one is not mentioned, as there is nothing to
    // remove.
    EXPECT_EQ(Output(), Removing(L"b.txt") + Removing(L"a.txt"));
    EXPECT_TRUE(testing::FileTree(dir.Path()).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CreateFailure,
                         ::testing::Values(CreateFailureCase{"Unattended", false, false},
                                           CreateFailureCase{"Interactive", true, false},
                                           CreateFailureCase{"NoRollback", false, true}),
                         [](const ::testing::TestParamInfo<CreateFailureCase>& info) {
                           return std::string(info.param.name);
                         });

// A single-file request (here class 2 of an installation) raises the failure; the run's files go
// at once, newest first, whatever "-noRollback" says.
TEST_F(WriteFilesTest, CreateFailureOfASingleFileRequestIsAnInstallError) {
  State().m_noRollback = true;
  const PayloadModule module(Pack(Records()
                                      .Group(GroupOf("a.txt", 2), Bytes{'a'})
                                      .Group(GroupOf("missing\\b.txt", 2), Bytes{'b'})
                                      .Stream()));
  auto files = Make(module.Get());
  // The failure comes out as an exception with a text of its own, and not as an exit code after a
  // console message as in the bulk case.
  EXPECT_EQ(Run(*files, 2), Failed(u"Error creating target installation file \"" + Path(L"missing\\b.txt") +
                                   u"\" - " + Describe(ERROR_PATH_NOT_FOUND, u"CreateFile()")));
  // This is the whole output: a request of this kind prints no "Extracting" lines, and the removal
  // took place before the error reached the caller.
  EXPECT_EQ(Output(), Removing(L"a.txt"));
  // The list is emptied with the files, so the destructor finds nothing left to remove.
  EXPECT_TRUE(files->CreatedFiles().empty());
  EXPECT_TRUE(testing::FileTree(dir.Path()).empty());
  EXPECT_EQ(Journal(), u"");
}

// Class and mask decide whether the request is a bulk or a single-file one; the expected outcome
// follows from that.
struct WriteFailureCase {
  const char* name;
  std::uint32_t fileClass;
  std::uint32_t mask;
  Outcome outcome;  // '%' stands for the path of big.bin
};

class WriteFailure : public WriteFilesTest, public ::testing::WithParamInterface<WriteFailureCase> {};

// A write that fails (the disk is full) half way through the second file.
TEST_P(WriteFailure, FollowsTheTableOfTheRequest) {
  const WriteFailureCase& c = GetParam();
  const PayloadModule module(Pack(Records()
                                      .Group(GroupOf("a.txt", c.fileClass), Bytes{'a'})
                                      .Group(GroupOf("big.bin", c.fileClass), Filler(300000, 1))
                                      .Stream()));
  fileCalls.writeError = ERROR_DISK_FULL;
  // Half of the 300,000 bytes of big.bin. The single byte of "a.txt" is far below the limit, so
  // that file is complete when the error comes.
  fileCalls.failAfterBytes = 150000;
  Outcome expected = c.outcome;
  if (const std::size_t at = expected.error.find(u'%'); at != std::u16string::npos) {
    expected.error.replace(at, 1, Path(L"big.bin"));
  }
  {
    auto files = Make(module.Get());
    EXPECT_EQ(Run(*files, c.mask), expected);
    // Only the bulk request reaches this branch. Its files are still there and the destructor
    // removes them, so clearing the output leaves just the removal lines. The single-file request
    // removed them inside the run and printed nothing else, which is why one expectation after the
    // block fits both.
    if (c.outcome.exitCode) {
      EXPECT_EQ(Output(), u"Extracting file \"" + Path(L"a.txt") + u"\"\n" + Extracting(L"big.bin") +
                              u"ERROR: Extracting file failed: " + Describe(ERROR_DISK_FULL, u"WriteFile()") +
                              u"\nAborting...\n\n");
      // Unlike a file that could not be created, big.bin counts as created: it exists with part of
      // its content and must be removed too.
      EXPECT_EQ(files->CreatedFiles().size(), 2u);
      out.Clear();
    }
  }
  EXPECT_EQ(Output(), Removing(L"big.bin") + Removing(L"a.txt"));
  EXPECT_TRUE(testing::FileTree(dir.Path()).empty());
}

// In the second case class and mask are the same single bit, which makes it a single-file request.
// Its message names the file, where the bulk case ends with an exit code.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailure,
    ::testing::Values(WriteFailureCase{"Bulk", file_class::kProductFile, kProductFilesClassMask, Exited(exit_code::kFileNotWritten)},
                      WriteFailureCase{"SingleFile", 0x40, 0x40,
                                       Failed(u"Error writing to target installation file \"%\" - " +
                                              Describe(ERROR_DISK_FULL, u"WriteFile()"))}),
    [](const ::testing::TestParamInfo<WriteFailureCase>& info) { return std::string(info.param.name); });

// WriteFile may write less than it was given: the rest follows in further calls.
TEST_F(WriteFilesTest, ShortWritesAreContinued) {
  const Bytes data = Filler(300000, 7);
  const PayloadModule module(Pack(Records().File("big.bin", data).Stream()));
  // At most 1,000 bytes are taken per call, so 300,000 bytes need at least 300 calls. A writer
  // that ignored the count returned by WriteFile would lose data, which the comparison of the
  // contents would show.
  fileCalls.maxPiece = 1000;
  auto files = Make(module.Get());
  EXPECT_EQ(Run(*files, kProductFilesClassMask), Completed());
  files->Commit();
  EXPECT_EQ(testing::ReadTestFile(dir.Join(L"big.bin")), Text(data));
  EXPECT_GE(fileCalls.writeCalls, 300);
}

// A failure of the payload after three files: the three go, newest first, before the error
// leaves the run; "-noRollback" does not keep them.
TEST_F(WriteFilesTest, InstallErrorAfterThreeFilesRemovesThemNewestFirst) {
  // Both rounds expect the same result, which shows that the option has no effect on this kind of
  // failure.
  for (const bool noRollback : {false, true}) {
    State().m_noRollback = noRollback;
    out.Clear();
    const PayloadModule module(Pack(Records()
                                        .File("one.txt", Bytes{'1'})
                                        .File("two.txt", Bytes{'2'})
                                        .File("three.txt", Bytes{'3'})
                                        .Add(0x6A, "")
                                        .File("four.txt", Bytes{'4'})
                                        .Stream()));
    auto files = Make(module.Get());
    EXPECT_EQ(Run(*files, kProductFilesClassMask),
              Failed(u"WriteFilesFromLzmaStream::ProcessHeader() - unsupported header message type 106"));
    EXPECT_EQ(Output(), Extracting(L"one.txt") + Extracting(L"two.txt") + Extracting(L"three.txt") +
                            Removing(L"three.txt") + Removing(L"two.txt") + Removing(L"one.txt"));
    // Checked while the object is still alive, so the removal cannot be the destructor's work.
    EXPECT_TRUE(files->CreatedFiles().empty());
    EXPECT_TRUE(testing::FileTree(dir.Path()).empty());
  }
}

// Running out of memory on the second run of one object removes the files of both runs, and
// gives every block back wiped.
TEST_F(WriteFilesTest, OutOfMemoryOnTheSecondRunRemovesTheFilesOfBoth) {
  State().m_extract = ExtractMode::kWithDirectories;
  const PayloadModule module(Pack(Records()
                                      .File("product.dll", Filler(1000, 2))
                                      .Group(GroupOf("events.exe", file_class::kEventSource), Filler(1000, 3))
                                      .Stream()));
  testing::TestMemory memory;
  memory.failIndex = 5;  // the second run's dictionary
  auto files = Make(module.Get(), memory);
  // The first run completes but is not committed, so its file still belongs to the object and can
  // be removed by the failure of the second.
  EXPECT_EQ(Run(*files, kProductFilesClassMask), Completed());
  EXPECT_EQ(Run(*files, file_class::kEventSource), Failed(std::u16string(kOutOfMemoryMessage)));
  // There is no "Extracting" line for "events.exe": the memory ran out before the second run came
  // to its file.
  EXPECT_EQ(Output(), Extracting(L"product.dll") + Removing(L"product.dll"));
  EXPECT_TRUE(testing::FileTree(dir.Path()).empty());
  EXPECT_EQ(memory.outstanding, 0);
  EXPECT_TRUE(memory.unwipedBlocks.empty());
}

// Names that would leave the target directory or that Windows would not create as given (a device,
// a component it trims, an empty one), and data before any name, are refused; what was written goes.
TEST_F(WriteFilesTest, RefusedNamesRemoveTheFilesWritten) {
  struct Case {
    Bytes records;
    std::u16string error;
  };
  // Each stream begins with a valid file, so that the refusal has something to roll back. The
  // names look longer than they are because a backslash is doubled in C++: the last one is "a",
  // two backslashes and "b.txt". "Com1.log" shows that a device name is recognised in mixed case
  // and with an extension.
  const Case cases[] = {
      {Records().File("ok.txt", Bytes{'o'}).File("..\\evil.txt", Bytes{'e'}).Stream(),
       u"WriteFilesFromLzmaStream::ProcessHeader() - file name outside the target directory: \"..\\evil.txt\""},
      {Records().File("ok.txt", Bytes{'o'}).File("C:\\evil.txt", Bytes{'e'}).Stream(),
       u"WriteFilesFromLzmaStream::ProcessHeader() - file name outside the target directory: \"C:\\evil.txt\""},
      {Records().File("ok.txt", Bytes{'o'}).File("Com1.log", Bytes{'e'}).Stream(),
       u"WriteFilesFromLzmaStream::ProcessHeader() - file name names a reserved device: \"Com1.log\""},
      {Records().File("ok.txt", Bytes{'o'}).File("x\\.. ", Bytes{'e'}).Stream(),
       u"WriteFilesFromLzmaStream::ProcessHeader() - file name has a component that ends in a dot or a blank: "
       u"\"x\\.. \""},
      {Records().File("ok.txt", Bytes{'o'}).File("evil.txt.", Bytes{'e'}).Stream(),
       u"WriteFilesFromLzmaStream::ProcessHeader() - file name has a component that ends in a dot or a blank: "
       u"\"evil.txt.\""},
      {Records().File("ok.txt", Bytes{'o'}).File("a\\\\b.txt", Bytes{'e'}).Stream(),
       u"WriteFilesFromLzmaStream::ProcessHeader() - file name is empty or has an empty component: \"a\\\\b.txt\""},
  };
  for (const Case& c : cases) {
    out.Clear();
    const PayloadModule module(Pack(c.records));
    auto files = Make(module.Get());
    EXPECT_EQ(Run(*files, kProductFilesClassMask), Failed(c.error));
    // The refused name gets no "Extracting" line, so names are checked before a file is announced.
    EXPECT_EQ(Output(), Extracting(L"ok.txt") + Removing(L"ok.txt"));
    EXPECT_TRUE(testing::FileTree(dir.Path()).empty());
  }
  out.Clear();
  const PayloadModule noName(Pack(Records().Add(0x04, "").Add(record_type::kFileData, Bytes{'x'}).Stream()));
  auto files = Make(noName.Get());
  EXPECT_EQ(Run(*files, file_class::kEventSource),
            Failed(u"WriteFilesFromLzmaStream::ProcessData() - file to write has no name"));
}

// A missing payload resource is the resource loader's failure.
TEST_F(WriteFilesTest, MissingResource) {
  // The running test program serves as the module. Windows reports a missing name here and not a
  // missing type, so the program must contain BINARY resources, just none numbered 130.
  auto files = Make(GetModuleHandleW(nullptr));
  EXPECT_EQ(Run(*files, kProductFilesClassMask),
            Failed(u"FindResourceW() failed: " +
                   std::u16string(DescribeErrorWithCode(kErrorKindWindows, ERROR_RESOURCE_NAME_NOT_FOUND, {}).view())));
}

// --- Target directories, the journal and pending deletions --------------------------------

struct TargetDirCase {
  // The first fields set up the system, the file and the request; those from the directory choice
  // onwards say what must be seen. A refused file can still have been reported.
  const char* name;
  const char* token;
  bool windows64Bit;
  bool underWow64;
  std::uint32_t fileClass;
  std::uint8_t options;
  ExtractMode extract;
  std::uint32_t mask;
  bool inWow64Directory;                // else the system directory
  std::optional<std::u16string> error;  // the run fails
  bool journaled;
  bool reported;
  std::vector<std::wstring> redirection;  // the calls seen
};

class TargetDirectory : public WriteFilesTest, public ::testing::WithParamInterface<TargetDirCase> {};

TEST_P(TargetDirectory, ResolvesAndMarksTheSystemDirectories) {
  const TargetDirCase& c = GetParam();
  State().m_extract = c.extract;
  fileCalls.windows64Bit = c.windows64Bit;
  calls.underWow64 = c.underWow64;
  packer::PackedFileGroup group = GroupOf("sys.dll", c.fileClass, c.options);
  // Any text other than "[System32]" selects the other folder, so a misspelt token in the table
  // would not be noticed here.
  group.targetDir = std::string(c.token) == "[System32]" ? TargetDirToken::kSystem32 : TargetDirToken::kSysWow64;
  const PayloadModule module(Pack(Records().File("first.txt", Bytes{'f'}).Group(group, Bytes{'s'}).Stream()));
  // Where the file is expected, worked out from the case and not asked of the code under test.
  const std::wstring target = (c.inWow64Directory ? wow64 : system).Join(L"sys.dll");
  auto files = Make(module.Get());
  const Outcome outcome = Run(*files, c.mask);
  if (c.error) {
    EXPECT_EQ(outcome, Failed(*c.error));
    // A refused file must not exist even as an empty one. The next check shows that "first.txt",
    // written before it, was removed too.
    EXPECT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(testing::FileTree(dir.Path()).empty());
  } else {
    EXPECT_EQ(outcome, Completed());
    EXPECT_EQ(testing::ReadTestFile(target), "s");
    files->Commit();
  }
  // The journal and the output are searched for the one path because they may also contain entries
  // for "first.txt".
  EXPECT_EQ(Journal().find(u"-delFile=" + U16(target)) != std::u16string::npos, c.journaled);
  EXPECT_EQ(Output().find(u"Extracting file \"" + U16(target)) != std::u16string::npos, c.reported);
  std::vector<std::wstring> redirection;
  // The fake records other events as well; only the switching of the redirection matters here, in
  // the order it happened.
  for (const std::wstring& e : calls.events) {
    if (e == L"disable" || e == L"revert") redirection.push_back(e);
  }
  EXPECT_EQ(redirection, c.redirection);
}

const std::u16string kWow64Message =
    u"WriteFilesFromLzmaStream::ProcessData() - uninstaller doesn't support disabling Wow64 redirection";
const std::vector<std::wstring> kSwitched = {L"disable", L"revert"};

// On 64-bit Windows a bulk request refuses a System32 file that would need a journal entry. The
// file is accepted once its option leaves the journal out, or when it is requested alone for an
// installation. 0x77 includes bit 4 but not 8, so the last case asks with a mask of its own.
// Redirection is switched only under WOW64, and switched back even when the file is then refused.
// On 32-bit Windows both tokens lead to the system directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetDirectory,
    ::testing::Values(
        TargetDirCase{"SysWow64On64BitWindows", "[SysWOW64]", true, false, 4, 0, ExtractMode::kNone, 0x77, true,
                      std::nullopt, true, true, {}},
        TargetDirCase{"SysWow64On32BitWindows", "[SysWOW64]", false, false, 4, 0, ExtractMode::kNone, 0x77, false,
                      std::nullopt, true, true, {}},
        TargetDirCase{"System32On32BitWindows", "[System32]", false, false, 4, 0, ExtractMode::kNone, 0x77, false,
                      std::nullopt, true, true, {}},
        TargetDirCase{"System32BulkOn64BitWindowsIsRefused", "[System32]", true, false, 4, 0, ExtractMode::kNone, 0x77,
                      false, kWow64Message, false, true, {}},
        TargetDirCase{"System32RefusedAlsoUnderWow64", "[System32]", true, true, 4, 0, ExtractMode::kWithDirectories,
                      0x77, false, kWow64Message, false, true, kSwitched},
        TargetDirCase{"System32WithoutJournal", "[System32]", true, false, 4, kOptionNoJournal, ExtractMode::kNone,
                      0x77, false, std::nullopt, false, true, {}},
        TargetDirCase{"System32WithoutJournalUnderWow64", "[System32]", true, true, 4, kOptionNoJournal,
                      ExtractMode::kNone, 0x77, false, std::nullopt, false, true, kSwitched},
        TargetDirCase{"System32SingleFileOfAnInstallation", "[System32]", true, true, 8, 0, ExtractMode::kNone, 8,
                      false, std::nullopt, false, false, kSwitched}),
    [](const ::testing::TestParamInfo<TargetDirCase>& info) { return std::string(info.param.name); });

// Under WOW64 a file of the native system directory was created with redirection off; its
// rollback deletes it, and puts back the file it replaced, with redirection off too, or the
// redirected twin of the path would go instead.
TEST_F(WriteFilesTest, System32FilesAreRolledBackWithRedirectionOff) {
  State().m_force = true;
  fileCalls.windows64Bit = true;
  calls.underWow64 = true;
  // Deletions and moves are recorded along with the redirection switches, so the test can see
  // which calls lie between a switch off and a switch back.
  calls.recordFileCalls = true;
  packer::PackedFileGroup group = GroupOf("sys.dll", 4, kOptionNoJournal);
  group.targetDir = TargetDirToken::kSystem32;
  const PayloadModule module(Pack(Records().Group(group, Bytes{'s'}).Stream()));
  const std::wstring target = system.Join(L"sys.dll");
  ASSERT_TRUE(testing::WriteTestFile(target, "old"));
  {
    auto files = Make(module.Get());
    ASSERT_EQ(Run(*files, kProductFilesClassMask), Completed());
    // Drops what the run itself recorded; what remains after the block is the rollback alone.
    calls.events.clear();
  }
  // Each file operation has its own pair of switches, so redirection is never left off between
  // them. The deletion comes first because the move has flags 0, which do not allow it to replace
  // an existing file.
  EXPECT_EQ(calls.events, (std::vector<std::wstring>{L"disable", L"delete " + target, L"revert", L"disable",
                                                     L"move " + target + L".~replaced -> " + target + L" 0",
                                                     L"revert"}));
  EXPECT_EQ(testing::ReadTestFile(target), "old");
}

// A pending deletion of a written file at the next restart is cancelled; others stay.
TEST_F(WriteFilesTest, CancelsPendingDeletionsOfTheWrittenFiles) {
  State().m_extract = ExtractMode::kWithDirectories;
  // Three pairs: a deletion of the file in other letter case, a deletion of another file, and a
  // renaming of the written file. Only the first is cancelled. Paths are matched without regard to
  // case, and a pair with a destination is not a deletion.
  SetPendingRenames({L"\\??\\" + dir.Join(L"KESTO.EXE"), L"", L"\\??\\" + dir.Join(L"other.txt"), L"",
                     L"\\??\\" + dir.Join(L"Kesto.exe"), L"\\??\\" + dir.Join(L"renamed.exe")});
  const PayloadModule module(Pack(Records().File("Kesto.exe", Bytes{'k'}).Stream()));
  auto files = Make(module.Get());
  EXPECT_EQ(Run(*files, kProductFilesClassMask), Completed());
  files->Commit();
  EXPECT_EQ(PendingRenames(), (std::vector<std::wstring>{L"\\??\\" + dir.Join(L"other.txt"), L"",
                                                         L"\\??\\" + dir.Join(L"Kesto.exe"),
                                                         L"\\??\\" + dir.Join(L"renamed.exe")}));
}

// Committed files stay; an uncommitted object removes them newest first, and "-noRollback" keeps
// them.
TEST_F(WriteFilesTest, DestructionRollsBackUnlessCommittedOrNoRollback) {
  const PayloadModule module(Pack(Records().File("a.txt", Bytes{'a'}).File("b.txt", Bytes{'b'}).Stream()));
  {
    auto files = Make(module.Get());
    ASSERT_EQ(Run(*files, kProductFilesClassMask), Completed());
    // Leaves only the removal lines for the check after the block.
    out.Clear();
  }
  EXPECT_EQ(Output(), Removing(L"b.txt") + Removing(L"a.txt"));
  EXPECT_TRUE(testing::FileTree(dir.Path()).empty());
  for (const bool commit : {true, false}) {
    // The second round is not committed and relies on "-noRollback" alone. Both rounds must keep
    // the two files and print no removal line.
    State().m_noRollback = !commit;
    out.Clear();
    {
      auto files = Make(module.Get());
      ASSERT_EQ(Run(*files, kProductFilesClassMask), Completed());
      if (commit) files->Commit();
    }
    EXPECT_EQ(testing::FileTree(dir.Path()).size(), 2u);
    EXPECT_EQ(Output(), Extracting(L"a.txt") + Extracting(L"b.txt"));
    // Removes the files by hand, since neither round does. Otherwise the second round would meet
    // existing files and, without "-force", end with an exit code.
    for (const wchar_t* name : {L"a.txt", L"b.txt"}) DeleteFileW(dir.Join(name).c_str());
  }
}

}  // namespace
}  // namespace kesto
