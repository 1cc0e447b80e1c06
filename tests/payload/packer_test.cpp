// The packaging tool's library: manifests, the record stream it writes, the LZMA-alone container.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lzma_alone_encoder.h"
#include "manifest.h"
#include "payload/payload_container.h"
#include "payload_packer.h"
#include "payload_test_support.h"

namespace kesto {
namespace {

using packer::ManifestEntry;
using packer::ManifestError;
using packer::ParseManifest;
using testing::Bytes;
using testing::Filler;
using testing::ToBytes;

// Returns the message of the ManifestError, or an empty string when the text parses, so a test can
// also expect success by comparing with "". Exceptions of other types are not caught and fail the
// calling test. The file name is always m.txt, which is why the expected messages begin with it.
std::string ManifestFailure(std::string_view text) {
  try {
    ParseManifest(text, "m.txt");
  } catch (const ManifestError& e) {
    return e.what();
  }
  return {};
}

// The expected text is the whole message, so a change of wording in the parser has to be made here
// too. The name becomes part of the test's name, for which GoogleTest accepts only letters, digits
// and underscores and wants no duplicates.
struct BadManifest {
  const char* name;
  std::string_view text;
  std::string expected;
};

class ManifestErrors : public ::testing::TestWithParam<BadManifest> {};

TEST_P(ManifestErrors, NameTheFileAndLine) { EXPECT_EQ(ManifestFailure(GetParam().text), GetParam().expected); }

// Messages show names with backslashes, since slashes are converted before the name is checked.
// Several rows break more than one rule and so fix which is reported: x/Com1/y.dll is refused for
// its device name, not for its folder. A colon as the second character counts as a drive
// (a:b.txt), a later one as a forbidden character (a.txt:s). Comment and blank lines alone give an
// error without a line number. The Surrogate row holds the bytes ED A0 80, which would encode
// U+D800, a value that UTF-8 excludes.
INSTANTIATE_TEST_SUITE_P(
    Table, ManifestErrors,
    ::testing::ValuesIn(std::vector<BadManifest>{
        {"Empty", "", "m.txt: the manifest lists no files"},
        {"OnlyComments", "# nothing\n\n   \t\n", "m.txt: the manifest lists no files"},
        {"NoSource", "a.txt\n", "m.txt:1: a line needs the name in the payload and the source file"},
        {"UnknownAttribute", "a.txt a\nb.txt b clas=1\n",
         "m.txt:2: unknown attribute 'clas' (attributes: class, arch, min-windows, below-windows, target, options)"},
        {"NotAnAttribute", "a.txt a class\n", "m.txt:1: 'class' is not an attribute (KEY=VALUE)"},
        {"Twice", "a.txt a class=1 class=2\n", "m.txt:1: the attribute 'class' is given twice"},
        {"ClassNotABit", "a.txt a class=3\n",
         "m.txt:1: class must be one of 1, 2, 4, 8, 16, 32, 64 (or 0x10, 0x20, 0x40): '3'"},
        {"ClassOutOfRange", "a.txt a class=128\n",
         "m.txt:1: class must be one of 1, 2, 4, 8, 16, 32, 64 (or 0x10, 0x20, 0x40): '128'"},
        {"Arch", "a.txt a arch=arm64\n", "m.txt:1: arch must be x86, x64, both or none: 'arm64'"},
        {"BuildTooLarge", "a.txt a min-windows=10.0.65536\n",
         "m.txt:1: min-windows must be MAJOR[.MINOR[.BUILD]] in decimal, with a build number up to 65535: "
         "'10.0.65536'"},
        {"FourParts", "a.txt a below-windows=10.0.1.2\n",
         "m.txt:1: below-windows must be MAJOR[.MINOR[.BUILD]] in decimal, with a build number up to 65535: "
         "'10.0.1.2'"},
        {"VersionLetters", "a.txt a min-windows=10.x\n",
         "m.txt:1: min-windows must be MAJOR[.MINOR[.BUILD]] in decimal, with a build number up to 65535: '10.x'"},
        {"BothRequirements", "a.txt a min-windows=6.1 below-windows=10\n",
         "m.txt:1: min-windows and below-windows exclude each other"},
        {"TargetCase", "a.txt a target=[system32]\n",
         "m.txt:1: target must be [System32] or [SysWOW64] (exactly): '[system32]'"},
        {"Option", "a.txt a options=keep-existing,fast\n",
         "m.txt:1: unknown option 'fast' (options: keep-existing, no-journal, or a number 0-255)"},
        {"OptionNumber", "a.txt a options=256\n", "m.txt:1: options as a number must lie between 0 and 255: '256'"},
        {"Parent", "..\\evil.dll a\n",
         "m.txt:1: the name '..\\evil.dll' leads outside the target directory (absolute, a drive, or a '..' component)"},
        {"ParentSlash", "x/../../evil.dll a\n",
         "m.txt:1: the name 'x\\..\\..\\evil.dll' leads outside the target directory (absolute, a drive, or a '..' "
         "component)"},
        {"Drive", "C:\\evil.dll a\n",
         "m.txt:1: the name 'C:\\evil.dll' leads outside the target directory (absolute, a drive, or a '..' component)"},
        {"Rooted", "/evil.dll a\n",
         "m.txt:1: the name '\\evil.dll' leads outside the target directory (absolute, a drive, or a '..' component)"},
        {"Colon", "a:b.txt a\n",
         "m.txt:1: the name 'a:b.txt' leads outside the target directory (absolute, a drive, or a '..' component)"},
        {"Wildcard", "a*.txt a\n", "m.txt:1: the name 'a*.txt' holds '*', which Windows does not allow in file names"},
        {"StreamName", "a.txt:s a\n",
         "m.txt:1: the name 'a.txt:s' holds ':', which Windows does not allow in file names"},
        {"Directory", "dir\\ a\n", "m.txt:1: the name 'dir\\' ends with a backslash: it names no file"},
        {"Device", "nul.txt a\n",
         "m.txt:1: the name 'nul.txt' uses 'nul.txt', a reserved device name (CON, PRN, AUX, NUL, or COM or LPT and "
         "a digit, also with an extension), which Windows does not allow as a file or folder name"},
        {"DeviceFolder", "ok.txt a\nx/Com1/y.dll a\n",
         "m.txt:2: the name 'x\\Com1\\y.dll' uses 'Com1', a reserved device name (CON, PRN, AUX, NUL, or COM or LPT "
         "and a digit, also with an extension), which Windows does not allow as a file or folder name"},
        {"DeviceSuperscript", "lpt\xC2\xB3.log a target=[System32]\n",
         "m.txt:1: the name 'lpt\xC2\xB3.log' uses 'lpt\xC2\xB3.log', a reserved device name (CON, PRN, AUX, NUL, or "
         "COM or LPT and a digit, also with an extension), which Windows does not allow as a file or folder name"},
        {"TrailingDot", "a. a\n",
         "m.txt:1: the name 'a.' has the component 'a.', which ends in a dot or a blank: Windows trims those, so "
         "the name would not be created as given"},
        {"TrailingBlank", "\"a.txt \" a\n",
         "m.txt:1: the name 'a.txt ' has the component 'a.txt ', which ends in a dot or a blank: Windows trims "
         "those, so the name would not be created as given"},
        {"TrimmedParent", "\"x/.. /evil.dll\" a\n",
         "m.txt:1: the name 'x\\.. \\evil.dll' has the component '.. ', which ends in a dot or a blank: Windows "
         "trims those, so the name would not be created as given"},
        {"DotFolder", "./a.txt a\n",
         "m.txt:1: the name '.\\a.txt' has the component '.', which ends in a dot or a blank: Windows trims those, "
         "so the name would not be created as given"},
        {"EmptyComponent", "a//b.txt a\n", "m.txt:1: the name 'a\\\\b.txt' has an empty component (two separators in a row)"},
        // The installer creates no folder and the manifest cannot make one exist.
        {"Folder", "sub/a.txt a\n",
         "m.txt:1: the name 'sub\\a.txt' has a folder: the installer writes files into existing folders only and "
         "creates no folder below the installation directory"},
        {"FolderWithAttributes", "ok.txt a\nbin\\k.dll a class=0x10 arch=x64 options=no-journal\n",
         "m.txt:2: the name 'bin\\k.dll' has a folder: the installer writes files into existing folders only and "
         "creates no folder below the installation directory"},
        {"FolderSystem32", "drivers\\k.sys a target=[System32]\n",
         "m.txt:1: the name 'drivers\\k.sys' has a folder: the installer creates no folder, and which folders exist "
         "below [System32] depends on the Windows it runs on"},
        {"FolderSysWow64", "\"en-US/k.dll.mui\" a target=[SysWOW64]\n",
         "m.txt:1: the name 'en-US\\k.dll.mui' has a folder: the installer creates no folder, and which folders "
         "exist below [SysWOW64] depends on the Windows it runs on"},
        {"EmptyName", "\"\" a\n", "m.txt:1: the name is empty"},
        {"Unterminated", "\"a b.txt a\n", "m.txt:1: a quoted text has no closing quote"},
        {"TextAfterQuote", "\"a b\".txt a\n", "m.txt:1: a blank must follow the closing quote"},
        {"NotUtf8", "a\xC3.txt a\n", "m.txt:1: the line is not valid UTF-8"},
        {"Surrogate", "a\xED\xA0\x80.txt a\n", "m.txt:1: the line is not valid UTF-8"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// Names close to the refused ones that Windows creates as given.
TEST(ManifestNames, CloseToRefusedAreAccepted) {
  // Two dots inside a longer component, as in a..b, do not make it a parent folder. The
  // target=[System32] on that line shows that such a name passes there too, as long as it has no
  // folder.
  const std::vector<ManifestEntry> entries = ParseManifest(
      "CONFIG.SYS a\nconsole.exe a\nCOM10.txt a\nnul1.txt a\nLPT.dll a\n.hidden a\n\"my CON.txt\" a\n"
      "a..b a target=[System32]\n",
      "m.txt");
  ASSERT_EQ(entries.size(), 8u);
  // The quotes only hold the name together at its blank and are not part of it.
  EXPECT_EQ(entries[6].group.name, "my CON.txt");
  EXPECT_EQ(entries[7].group.name, "a..b");
}

TEST(ManifestErrorsLong, NameOver4096Bytes) {
  EXPECT_EQ(ManifestFailure(std::string(4096, 'n') + " a\n"), "");
  EXPECT_EQ(ManifestFailure("ok a\n" + std::string(4097, 'n') + " a\n"), "m.txt:2: the name is longer than 4096 bytes");
}

// The text mixes forms a hand-edited manifest may have: a UTF-8 byte order mark, CRLF and LF line
// ends, a comment after the attributes, a blank line and a last line without a line end.
TEST(Manifest, ReadsEveryAttribute) {
  const std::vector<ManifestEntry> entries = ParseManifest(
      "\xEF\xBB\xBF# comment line\r\n"
      "uninst.exe  bin/uninst.exe  class=1   # trailing comment\r\n"
      "\r\n"
      "\"Program Data k\xC3\xA9sto.ini\"  \"my files/k.ini\"\r\n"
      "drv.sys d class=0x40 arch=x64 min-windows=10.0.17763 target=[System32] options=keep-existing,no-journal\n"
      "old.dll o arch=none below-windows=6.2 target=[SysWOW64] options=0x02",
      "m.txt");
  // Six lines give four entries, as the comment line and the blank line add none.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].group.name, "uninst.exe");
  EXPECT_EQ(entries[0].source, "bin/uninst.exe");
  EXPECT_EQ(entries[0].group.fileClass, 1u);
  EXPECT_EQ(entries[0].line, 2u);
  EXPECT_EQ(entries[1].group.name, "Program Data k\xC3\xA9sto.ini");
  EXPECT_EQ(entries[1].source, "my files/k.ini");
  // This line has no attributes, so it shows the defaults: the product class and both
  // architectures.
  EXPECT_EQ(entries[1].group.fileClass, file_class::kProductFile);
  EXPECT_EQ(entries[1].group.archMask, kArchBoth);
  EXPECT_EQ(entries[1].line, 4u);
  const packer::PackedFileGroup& drv = entries[2].group;
  EXPECT_EQ(drv.fileClass, 0x40u);
  EXPECT_EQ(drv.archMask, kArchX64);
  EXPECT_EQ(drv.reqWinVerType, record_type::kMinWinVer);
  // The version is kept as the text from the manifest and not as numbers; the record stream
  // carries it in that form too.
  EXPECT_EQ(drv.reqWinVer, "10.0.17763");
  EXPECT_EQ(drv.targetDir, TargetDirToken::kSystem32);
  // The two option names, separated by a comma, are combined into one bit mask.
  EXPECT_EQ(drv.options, kOptionKeepExisting | kOptionNoJournal);
  const packer::PackedFileGroup& old = entries[3].group;
  // arch=none gives an empty mask, which is not the same as leaving arch out: that gives
  // kArchBoth.
  EXPECT_EQ(old.archMask, 0);
  EXPECT_EQ(old.reqWinVerType, record_type::kBelowWinVer);
  EXPECT_EQ(old.targetDir, TargetDirToken::kSysWow64);
  // The number 0x02 gives the same bit as the name no-journal, so options can be written either
  // way.
  EXPECT_EQ(old.options, kOptionNoJournal);
}

// Compares the stream byte by byte, which fixes the order of the records as well as their content.
// Each record is a type byte, a four-byte length with the highest byte first, and the data: 01, 0
// 0 0 5, then the five letters of d.sys. The class has no data, as the record type alone expresses
// it.
TEST(RecordStreamWriter, WritesAGroupsRecords) {
  packer::PackedFileGroup group;
  group.name = "d.sys";
  group.fileClass = 0x08;
  group.archMask = kArchX86;
  group.reqWinVerType = record_type::kBelowWinVer;
  group.reqWinVer = "6.2";
  group.targetDir = TargetDirToken::kSysWow64;
  group.options = kOptionKeepExisting;
  packer::RecordStreamWriter writer;
  // The last argument limits the data of one record. With 3, the seven bytes abcdefg become three
  // records of 3, 3 and 1 bytes, and the last one is not padded.
  writer.AppendFileGroup(group, ToBytes("abcdefg"), 3);
  const Bytes expected = {
      0x01, 0, 0, 0, 5, 'd', '.', 's', 'y', 's',                          // FileName
      0x04, 0, 0, 0, 0,                                                   // class 0x08
      0x64, 0, 0, 0, 1, 0x01,                                             // ArchMask
      0x69, 0, 0, 0, 3, '6', '.', '2',                                    // BelowWinVer
      0x67, 0, 0, 0, 10, '[', 'S', 'y', 's', 'W', 'O', 'W', '6', '4', ']',  // TargetDir
      0x68, 0, 0, 0, 1, 0x01,                                             // FileOptions
      0x66, 0, 0, 0, 3, 'a', 'b', 'c', 0x66, 0, 0, 0, 3, 'd', 'e', 'f', 0x66, 0, 0, 0, 1, 'g'};
  EXPECT_EQ(writer.Bytes(), expected);

  // Defaults write no records of their own; an empty file is one empty data record.
  packer::RecordStreamWriter plain;
  // Only the name is set, so the expected stream has no class, architecture, version, target or
  // option record. A reader has to assume the same defaults, or these files would be selected
  // differently.
  packer::PackedFileGroup defaults;
  defaults.name = "e";
  plain.AppendFileGroup(defaults, Bytes());
  EXPECT_EQ(plain.Bytes(), (Bytes{0x01, 0, 0, 0, 1, 'e', 0x66, 0, 0, 0, 0}));
}

// The sizes go up in the steps 2^n and 3 * 2^n, from 4096 bytes to 128 MiB, and the smallest one
// that covers the stream is taken. For 4097 bytes that is 6144 (3 * 2^11), for 6145 it is 8192.
// The pairs on both sides of a step show that a stream of exactly the dictionary's size still
// fits.
TEST(LzmaAloneEncoder, DictionaryCoversTheStream) {
  const std::pair<std::uint64_t, std::uint32_t> cases[] = {
      {0, 4096},
      {4096, 4096},
      {4097, 6144},
      {6144, 6144},
      {6145, 8192},
      {19487102, 3u << 23},  // 24 MiB
      {1u << 26, 1u << 26},
      {(1u << 26) + 1, 3u << 25},
      {(3u << 25) + 1, 128u << 20},
      {std::uint64_t{1} << 33, 128u << 20},  // larger streams: at most 128 MiB
  };
  for (const auto& [size, dictionary] : cases) EXPECT_EQ(packer::ChooseDictionarySize(size), dictionary) << size;
  // 5000 lies between the steps 4096 and 6144, so the encoder refuses it and does not round it.
  EXPECT_THROW(packer::EncodeLzmaAlone(Bytes(10), 5000), std::invalid_argument);
  // 2^28 is a power of two, but at 256 MiB it is above the largest size allowed.
  EXPECT_THROW(packer::EncodeLzmaAlone(Bytes(10), 1u << 28), std::invalid_argument);
}

TEST(LzmaAloneEncoder, HeaderAndReproducibility) {
  // The stream has 150,030 bytes: 150,000 of content, 10 for each of the two name records (five of
  // header, five of name) and five for the header of each data record.
  Bytes records = testing::Records().File("a.bin", Filler(100000, 3)).File("b.txt", Filler(50000, 4, true)).Stream();
  const Bytes first = packer::EncodeLzmaAlone(records, packer::ChooseDictionarySize(records.size()));
  const Bytes second = packer::EncodeLzmaAlone(records, packer::ChooseDictionarySize(records.size()));
  // The same records and dictionary size have to give the same bytes, as the installer's test
  // compares its embedded payload with a newly packed one.
  EXPECT_EQ(first, second);
  const PayloadContainer c = ReadContainerHeader(first);
  EXPECT_EQ(first[0], 0x5D);
  // 2^17 is 131,072 and too small for this stream, so the next step, 196,608, is chosen. The
  // header has to state the size that was passed to the encoder.
  EXPECT_EQ(c.statedDictionarySize, 196608u);  // 3 * 2^16 bytes cover the 150,030 bytes
  // LZMA-alone also allows an unknown size in the header; here the true size of the records has to
  // be there.
  EXPECT_EQ(c.decompressedSize, records.size());
  // The input is more than 40,000 bytes larger than this limit, so a stream that is merely stored
  // would fail.
  EXPECT_LT(first.size(), 110000u);
}

// Sources are read relative to the source folder; a missing one names its manifest line.
TEST(PayloadPacker, BuildsTheRecordStreamFromFiles) {
  // The random number keeps test runs at the same time out of each other's folder. The folder is
  // removed first all the same, in case the name was used before.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kesto-packer-test-" + std::to_string(std::random_device()()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "sub");
  // The stream is a temporary object, closed at the end of this statement, so the three bytes are
  // in the file before the packer reads it.
  std::ofstream(dir / "sub" / "one.bin", std::ios::binary) << "one";
  // Opening and closing without writing leaves a file of zero bytes, which has to become a group
  // with one empty data record.
  std::ofstream(dir / "empty.bin", std::ios::binary).close();
  const std::vector<ManifestEntry> entries = ParseManifest("one.txt sub/one.bin\nzero.txt empty.bin\n", "m.txt");
  const Bytes records = packer::BuildRecordStream(entries, dir, "m.txt");
  EXPECT_EQ(records, testing::Records().File("one.txt", ToBytes("one")).File("zero.txt", Bytes()).Stream());

  // The single-file classes go first (manifest order among them), then the rest in manifest order.
  const std::vector<ManifestEntry> mixed = ParseManifest(
      "one.txt sub/one.bin\nes.exe sub/one.bin class=8 arch=x64\nzero.txt empty.bin\nun.exe empty.bin class=1\n"
      "more.txt sub/one.bin class=0x10\n",
      "m.txt");
  packer::PackedFileGroup eventSource, uninstaller, more;
  eventSource.name = "es.exe";
  eventSource.fileClass = file_class::kEventSource;
  eventSource.archMask = kArchX64;
  uninstaller.name = "un.exe";
  uninstaller.fileClass = file_class::kUninstaller;
  more.name = "more.txt";
  // 0x10 is set explicitly but is not a single-file class, so this group stays behind the product
  // files, where the manifest has it.
  more.fileClass = 0x10;
  // The manifest order one, es, zero, un, more becomes es, un, one, zero, more. The event-source
  // program stays ahead of the uninstaller although its class number is higher, so the packer
  // moves the single-file classes forward without sorting them by class. With them in front, a run
  // that wants just one can stop before the rest is decoded.
  EXPECT_EQ(packer::BuildRecordStream(mixed, dir, "m.txt"), testing::Records()
                                                                .Group(eventSource, ToBytes("one"))
                                                                .Group(uninstaller, Bytes())
                                                                .File("one.txt", ToBytes("one"))
                                                                .File("zero.txt", Bytes())
                                                                .Group(more, ToBytes("one"))
                                                                .Stream());

  const std::vector<ManifestEntry> missing = ParseManifest("one.txt sub/one.bin\n\nx.txt nowhere.bin\n", "m.txt");
  try {
    packer::BuildRecordStream(missing, dir, "m.txt");
    // Without this line the test would pass when nothing is thrown, as the check of the message is
    // in the handler.
    ADD_FAILURE() << "no failure";
  } catch (const ManifestError& e) {
    // The message holds the full path below the source folder and not the manifest's relative
    // text. It is converted with the packer's own function, so the comparison holds wherever the
    // temporary folder lies.
    EXPECT_EQ(std::string(e.what()), "m.txt:3: the source '" + packer::Utf8FromPath(dir / "nowhere.bin") + "' does not exist");
  }
  // The checks above are of the EXPECT kind, which do not leave the test, so the folder is also
  // removed after a mismatch.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kesto
