/*
 * Builds payloads in memory, runs PayloadExtractor over them and checks what comes out. Records
 * lays typed records one after another, Pack compresses the stream into a container, Run decodes
 * it chunk by chunk, and RecordingWriter keeps the files and group attributes that arrive;
 * failures are told apart by their text. Where memory matters, the extractor is given a
 * TestMemory, which lists the requests and can refuse one. The chunk tests place records at
 * computed stream offsets, so they rest on a record frame of one type byte and four length bytes.
 * The demo tests share one packed stream, which they only read.
 */
#include "payload/payload_extractor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/install_error.h"
#include "payload/lzma_chunk_decoder.h"
#include "payload/payload_container.h"
#include "payload_test_support.h"

namespace kesto {
namespace {

using testing::Bytes;
using testing::Container;
using testing::FailureOf;
using testing::Filler;
using testing::Pack;
using testing::RecordingWriter;
using testing::Records;
using testing::TestMemory;
using testing::ToBytes;

// One bit for each class record type from 0x01 to 0x07: the type less one is the bit number, so
// 0x05 gives 0x10 and 0x07 gives 0x40. With all seven bits set, no class is filtered out.
constexpr std::uint32_t kAllClasses = 0x7F;
// Offsets in the boundary tests are written relative to this size, so they move along when the
// extractor's chunk size changes.
constexpr std::size_t kChunk = kOutputChunkSize;

// Returns the text of the failure that ends the run. Extractor and writer are new for each call,
// so no name or attribute carries over from one case to the next.
std::u16string RunFailure(const Bytes& payload, std::uint32_t mask = kAllClasses, bool flat = false) {
  PayloadExtractor extractor;
  RecordingWriter writer;
  // Accepts both architectures, so that no group is passed over for its mask before the rule under
  // test is reached.
  writer.m_arch = kArchBoth;
  return FailureOf([&] { extractor.Run(payload, mask, flat, writer); });
}

// --- The container header ------------------------------------------------------------------

Bytes Truncated(Bytes bytes, std::size_t size) {
  // Cuts the function's own copy. The size must not exceed the present one, since resize would
  // then append zero bytes; the table cuts a 13-byte header to 12.
  bytes.resize(size);
  return bytes;
}

struct HeaderCase {
  const char* name;
  Bytes resource;
  // Empty where the run is expected to end without a failure.
  std::u16string_view expected;
};

class ContainerHeader : public ::testing::TestWithParam<HeaderCase> {};

// The checks must come in the order length, properties byte, stated size, and all of them before
// the first allocation. The writer must not be asked to begin a file in any of these cases.
TEST_P(ContainerHeader, IsCheckedInOrder) {
  // Declared before the extractor, which keeps using it, so that it is destroyed after it.
  TestMemory memory;
  PayloadExtractor extractor(memory);
  RecordingWriter writer;
  EXPECT_EQ(FailureOf([&] { extractor.Run(GetParam().resource, kAllClasses, false, writer); }), GetParam().expected);
  // Only refused headers must leave memory untouched. The two empty streams pass the checks and
  // may allocate, as long as everything is given back.
  if (!GetParam().expected.empty()) {
    EXPECT_TRUE(memory.requests.empty()) << "memory taken before the header was checked";
  }
  EXPECT_EQ(memory.outstanding, 0);
  EXPECT_EQ(writer.beginCalls, 0);
  EXPECT_EQ(extractor.DecodedBytes(), 0u);
}

// These texts are compared whole, so a changed word in the extractor's message fails the table.
constexpr std::u16string_view kShort = u"WriteFilesFromLzmaStream: insufficient stream length";
constexpr std::u16string_view kBadProperties = u"LzmaDecodeProperties() failed: incorrect stream properties";
constexpr std::u16string_view kEndMarker = u"WriteFilesFromLzmaStream: end-of-stream marker not supported";

// Some rows break two rules to show which is checked first. Twelve bytes of 0xFF are too short and
// also carry a bad properties byte, and the length is what gets reported; properties 255 with an
// unknown size reports the properties. The limit lies between 224 and 225 because the byte packs
// lc + 9 * (lp + 5 * pb): 8 + 9 * (4 + 5 * 4) is 224, the largest value the three fields can give.
INSTANTIATE_TEST_SUITE_P(
    Table, ContainerHeader,
    ::testing::ValuesIn(std::vector<HeaderCase>{
        {"Empty", {}, kShort},
        {"TwelveBytes", Truncated(Container(0x5D, 1 << 16, 0), 12), kShort},
        {"TwelveBytesBadProperties", Bytes(12, 0xFF), kShort},
        {"Properties225", Container(225, 1 << 16, 0), kBadProperties},
        {"Properties255UnknownSize", Container(255, 1 << 16, kLzmaUnknownSize), kBadProperties},
        {"UnknownSize", Container(0x5D, 1 << 16, kLzmaUnknownSize, Bytes(20, 0)), kEndMarker},
        // The largest valid properties byte (lc 8, lp 4, pb 4) and a stated size of 0: nothing to do.
        {"Properties224EmptyStream", Container(224, 0, 0), u""},
        {"ThirteenBytesEmptyStream", Container(0x5D, 1 << 16, 0), u""},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// The properties byte is taken apart by division: 0x5D is 93, 93 mod 9 gives lc 3, 93 / 9 is 10,
// 10 mod 5 gives lp 0 and 10 / 5 gives pb 2.
TEST(ContainerHeaderFields, AreRead) {
  const PayloadContainer c = ReadContainerHeader(Container(0x5D, 0x08000000, 19487102, Bytes{1, 2, 3}));
  EXPECT_EQ(c.lc, 3u);
  EXPECT_EQ(c.lp, 0u);
  EXPECT_EQ(c.pb, 2u);
  EXPECT_EQ(c.statedDictionarySize, 0x08000000u);
  EXPECT_EQ(c.dictionarySize, 0x08000000u);
  EXPECT_EQ(c.decompressedSize, 19487102u);
  // Counts the bytes that follow the 13-byte header. Reading the header does not relate them to
  // the stated size: three bytes here stand against 19487102.
  EXPECT_EQ(c.compressed.size(), 3u);
  // Below the decoder's minimum, the dictionary is the minimum.
  EXPECT_EQ(ReadContainerHeader(Container(0x5D, 0, 5)).dictionarySize, 4096u);
}

// --- Record rules ----------------------------------------------------------------------------

struct RuleFailure {
  const char* name;
  Bytes records;
  // Owns its text, unlike HeaderCase::expected, because many rows join a prefix and a name at run
  // time; a view would be left pointing at a destroyed temporary.
  std::u16string expected;
};

class RecordRuleFailure : public ::testing::TestWithParam<RuleFailure> {};

// The table holds bare record streams and Pack wraps them in a sound container, so the failure
// comes from the record rules and not from the header or the decoder.
TEST_P(RecordRuleFailure, EndsTheExtraction) { EXPECT_EQ(RunFailure(Pack(GetParam().records)), GetParam().expected); }

// Sets the unknown type between two sound files with an empty payload. Its number alone must end
// the run; skipping it as a record of length 0 would let b.txt through.
Bytes WithUnknownType(std::uint8_t type) {
  return Records().File("a.txt", ToBytes("a")).Add(type, "").File("b.txt", ToBytes("b")).Stream();
}

// Puts the token in a group that already has a valid name, so that the token is the only thing
// wrong with it. Tokens are matched exactly: "[System32]" is known, while other case, a trailing
// blank or an empty text is not.
Bytes WithTargetDir(std::string_view token) {
  return Records().Add(record_type::kFileName, "x.dll").Add(record_type::kTargetDir, token).Add(0x66, "x").Stream();
}

// The name under test comes second, after a file that is accepted, which shows that the check
// applies to later groups as well as to the first.
Bytes Named(std::string_view name) { return Records().File("first.txt", ToBytes("1")).File(name, ToBytes("2")).Stream(); }

// The four prefixes end with the opening quote. Each row appends the name as the extractor reports
// it and the closing quote.
constexpr std::u16string_view kOutside =
    u"WriteFilesFromLzmaStream::ProcessHeader() - file name outside the target directory: \"";
// Device names are found whatever their case, with an extension, with blanks before the extension,
// and in a folder component as well as in the last one.
constexpr std::u16string_view kDevice =
    u"WriteFilesFromLzmaStream::ProcessHeader() - file name names a reserved device: \"";
// Also covers components made of dots only, such as "." and "...", but not a plain "..", which
// counts as leaving the target directory.
constexpr std::u16string_view kDotOrBlank =
    u"WriteFilesFromLzmaStream::ProcessHeader() - file name has a component that ends in a dot or a blank: \"";
constexpr std::u16string_view kEmpty =
    u"WriteFilesFromLzmaStream::ProcessHeader() - file name is empty or has an empty component: \"";

// Where a name breaks several rules, the row fixes which one is reported. ".." ends in a dot and
// "\Windows\evil.dll" begins with an empty component, yet both are reported as outside the target
// directory. "x\.. " is not a plain parent because of the blank, so it falls to the dot-or-blank
// rule. Type numbers appear in decimal, 0x63 as 99. The superscript row passes the UTF-8 bytes C2
// B9 and expects the converted character U+00B9 in the message.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordRuleFailure,
    ::testing::ValuesIn(std::vector<RuleFailure>{
        {"Type0", WithUnknownType(0x00), u"WriteFilesFromLzmaStream::ProcessHeader() - unsupported header message type 0"},
        {"Type8", WithUnknownType(0x08), u"WriteFilesFromLzmaStream::ProcessHeader() - unsupported header message type 8"},
        {"Type99", WithUnknownType(0x63), u"WriteFilesFromLzmaStream::ProcessHeader() - unsupported header message type 99"},
        {"Type106", WithUnknownType(0x6A), u"WriteFilesFromLzmaStream::ProcessHeader() - unsupported header message type 106"},
        {"Type255", WithUnknownType(0xFF), u"WriteFilesFromLzmaStream::ProcessHeader() - unsupported header message type 255"},
        {"Header4097", Records().Add(record_type::kFileName, std::string(4097, 'n')).Stream(),
         u"WriteFilesFromLzmaStream::ProcessOutBytes: unsupported header message size 4097, maximum: 4096"},
        {"TargetDirCase", WithTargetDir("[system32]"),
         u"ResolveDirectory() failed: unrecognized target directory - \"[system32]\"."},
        {"TargetDirWow64Case", WithTargetDir("[SysWow64]"),
         u"ResolveDirectory() failed: unrecognized target directory - \"[SysWow64]\"."},
        {"TargetDirBlank", WithTargetDir("[System32] "),
         u"ResolveDirectory() failed: unrecognized target directory - \"[System32] \"."},
        {"TargetDirEmpty", WithTargetDir(""), u"ResolveDirectory() failed: unrecognized target directory - \"\"."},
        {"NoName", Records().Add(0x02, "").Add(record_type::kFileData, "data").Stream(),
         u"WriteFilesFromLzmaStream::ProcessData() - file to write has no name"},
        {"ParentFirst", Named("..\\evil.dll"), std::u16string(kOutside) + u"..\\evil.dll\""},
        {"ParentInside", Named("a\\..\\..\\b.dll"), std::u16string(kOutside) + u"a\\..\\..\\b.dll\""},
        {"ParentSlash", Named("a/../b.dll"), std::u16string(kOutside) + u"a/../b.dll\""},
        {"ParentAlone", Named(".."), std::u16string(kOutside) + u"..\""},
        {"Drive", Named("C:\\Windows\\evil.dll"), std::u16string(kOutside) + u"C:\\Windows\\evil.dll\""},
        {"DriveRelative", Named("d:evil.dll"), std::u16string(kOutside) + u"d:evil.dll\""},
        {"Rooted", Named("\\Windows\\evil.dll"), std::u16string(kOutside) + u"\\Windows\\evil.dll\""},
        {"RootedSlash", Named("/evil.dll"), std::u16string(kOutside) + u"/evil.dll\""},
        {"Unc", Named("\\\\server\\share\\evil.dll"), std::u16string(kOutside) + u"\\\\server\\share\\evil.dll\""},
        // Names that Windows would not create as given: devices, trimmed components, empty ones.
        {"Device", Named("nul.txt"), std::u16string(kDevice) + u"nul.txt\""},
        {"DeviceInAFolder", Named("x\\Com1.log\\y"), std::u16string(kDevice) + u"x\\Com1.log\\y\""},
        {"DeviceWithBlanks", Named("CON .txt"), std::u16string(kDevice) + u"CON .txt\""},
        {"DeviceSuperscript", Named("LPT\xC2\xB9"), std::u16string(kDevice) + u"LPT\u00B9\""},
        {"TrimmedParent", Named("x\\.. "), std::u16string(kDotOrBlank) + u"x\\.. \""},
        {"SpacedDots", Named(". .\\evil.dll"), std::u16string(kDotOrBlank) + u". .\\evil.dll\""},
        {"TrailingDot", Named("x\\."), std::u16string(kDotOrBlank) + u"x\\.\""},
        {"DotFolder", Named(".\\x"), std::u16string(kDotOrBlank) + u".\\x\""},
        {"ThreeDots", Named("...\\x"), std::u16string(kDotOrBlank) + u"...\\x\""},
        {"TrailingBlank", Named("a.dll "), std::u16string(kDotOrBlank) + u"a.dll \""},
        {"DoubleSeparator", Named("a\\\\b"), std::u16string(kEmpty) + u"a\\\\b\""},
        {"EndsInSeparator", Named("dir/"), std::u16string(kEmpty) + u"dir/\""},
        {"EmptyName", Named(""), std::u16string(kEmpty) + u"\""},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// Near misses that must be accepted: dots inside or at the start of a component but not at its
// end, CONFIG.SYS, which merely begins like a device, and COM10, which has a digit too many to be
// one.
TEST(RecordRules, NamesThatStayInside) {
  for (std::string_view name : {"a.txt", "dir\\a.txt", "a..b\\c", "..a\\b", ".a\\b.c", "CONFIG.SYS", "COM10"}) {
    PayloadExtractor extractor;
    RecordingWriter writer;
    extractor.Run(Pack(Records().File(name, ToBytes("x")).Stream()), kAllClasses, false, writer);
    ASSERT_EQ(writer.files.size(), 1u) << name;
  }
}

// A group holds one version requirement, its kind and its numbers together, and the later record
// overwrites both. The two groups use opposite orders, so a fixed preference for one kind would
// fail one of them.
TEST(RecordRules, VersionRequirementsReplaceEachOther) {
  const Bytes records = Records()
                            .Add(record_type::kFileName, "v.dll")
                            .Add(record_type::kMinWinVer, "6.1.7601")
                            .Add(record_type::kBelowWinVer, "10.0.22000")
                            .Add(record_type::kFileData, "1")
                            .Add(record_type::kFileName, "w.dll")
                            .Add(record_type::kBelowWinVer, "6.2")
                            .Add(record_type::kMinWinVer, "10")
                            .Add(record_type::kFileData, "2")
                            .File("plain.dll", ToBytes("3"))
                            .Stream();
  PayloadExtractor extractor;
  RecordingWriter writer;
  extractor.Run(Pack(records), kAllClasses, false, writer);
  ASSERT_EQ(writer.files.size(), 3u);
  EXPECT_EQ(writer.files[0].group.m_reqWinVerType, record_type::kBelowWinVer);
  EXPECT_EQ(writer.files[0].group.m_reqWinVer, (WindowsVersionNumbers{10, 0, 22000}));
  EXPECT_EQ(writer.files[1].group.m_reqWinVerType, record_type::kMinWinVer);
  // The text was just "10"; parts that are not given count as 0.
  EXPECT_EQ(writer.files[1].group.m_reqWinVer, (WindowsVersionNumbers{10, 0, 0}));
  EXPECT_EQ(writer.files[2].group.m_reqWinVerType, 0);  // a new group has no requirement
}

struct VersionCase {
  std::string_view text;
  WindowsVersionNumbers expected;
};

// Parsing text does not fail by itself: what cannot be read becomes 0. The limit on the build
// number is enforced only when the extractor handles the record.
TEST(RecordRules, VersionText) {
  // Each part between dots gives its leading digits and the rest of the part is skipped, so
  // "10x.2y.3z" reads as 10, 2, 3. In " 6.1" the first part starts with a blank and gives 0. An
  // empty part is 0, a fourth part is ignored, and 4294967296 stops at 0xFFFFFFFF instead of
  // wrapping to 0.
  const VersionCase cases[] = {
      {"10.0.17763", {10, 0, 17763}},
      {"6.1", {6, 1, 0}},
      {"", {0, 0, 0}},
      {"a.b.c", {0, 0, 0}},
      {"10x.2y.3z", {10, 2, 3}},
      {"1..5", {1, 0, 5}},
      {"1.2.3.4", {1, 2, 3}},
      {"4294967296.1.65535", {0xFFFFFFFF, 1, 65535}},
      {" 6.1", {0, 1, 0}},
  };
  for (const VersionCase& c : cases) EXPECT_EQ(ParseWindowsVersionText(c.text), c.expected) << c.text;

  // A build number above 65535 is a malformed payload: an internal consistency failure.
  PayloadExtractor extractor;
  RecordingWriter writer;
  const Bytes records =
      Records().Add(record_type::kFileName, "v.dll").Add(record_type::kMinWinVer, "10.0.65536").Add(0x66, "").Stream();
  // Caught by hand because the exception's type matters here and only part of its description is
  // compared. Any other type leaves the test body and fails it.
  try {
    extractor.Run(Pack(records), kAllClasses, false, writer);
    // Needed because the check sits in the handler: a run that did not throw would otherwise pass.
    ADD_FAILURE() << "no failure";
  } catch (const StrEnsureFailed& e) {
    // Looks for the source text of the condition, so renaming the variable or the constant in the
    // extractor also breaks this line.
    EXPECT_NE(e.Description().find(u"version.build <= kMaxRequiredBuild"), std::u16string_view::npos);
  }
  EXPECT_FALSE(writer.IsOpen());
}

// Three groups in one stream show what a record sets, what an empty record leaves alone and what a
// new group resets. A header record that follows data opens the next group; only the file name
// survives from the one before.
TEST(RecordRules, GroupAttributes) {
  const Bytes records = Records()
                            .Add(record_type::kFileName, "sys\\drv.sys")
                            .Add(0x02, "ignored")  // class records: the last one counts
                            .Add(0x07, "")
                            .Add(record_type::kArchMask, Bytes{0x02})
                            .Add(record_type::kArchMask, Bytes{})  // empty: keeps 0x02
                            .Add(record_type::kFileOptions, Bytes{0x03, 0xFF})
                            .Add(record_type::kFileOptions, Bytes{})
                            .Add(record_type::kTargetDir, "[System32]")
                            .Add(record_type::kFileData, "S")
                            // No FileName: the previous name is used again; attributes start over.
                            .Add(record_type::kTargetDir, "[SysWOW64]")
                            .Add(record_type::kFileData, "W")
                            .Add(0x05, "")
                            .Add(record_type::kFileData, "C")
                            .Stream();
  PayloadExtractor extractor;
  RecordingWriter writer;
  writer.m_arch = kArchBoth;
  extractor.Run(Pack(records), kAllClasses, false, writer);
  ASSERT_EQ(writer.files.size(), 3u);
  const FileGroupAttributes& first = writer.files[0].group;
  EXPECT_EQ(first.m_fileName, u"sys\\drv.sys");
  // From type 0x07, which came after 0x02 and replaced its class instead of being added to it.
  EXPECT_EQ(first.m_fileClass, 0x40u);
  EXPECT_EQ(first.m_archMask, 0x02);
  // Only the first byte of the options record counts: 0x03 is kept, the 0xFF behind it is ignored,
  // and the empty record after it changes nothing.
  EXPECT_EQ(first.m_fileOptions, 0x03);
  EXPECT_EQ(first.m_targetDirToken, TargetDirToken::kSystem32);
  EXPECT_EQ(first.m_targetDir, u"C:\\Windows\\System32");
  EXPECT_TRUE(first.m_disableWow64Redirection);

  const FileGroupAttributes& second = writer.files[1].group;
  EXPECT_EQ(second.m_fileName, u"sys\\drv.sys");
  // This group has no class record. A group opened by any other header record starts as a product
  // file, for both architectures and without options.
  EXPECT_EQ(second.m_fileClass, file_class::kProductFile);
  EXPECT_EQ(second.m_archMask, kArchBoth);
  EXPECT_EQ(second.m_fileOptions, 0);
  EXPECT_EQ(second.m_targetDirToken, TargetDirToken::kSysWow64);
  EXPECT_FALSE(second.m_disableWow64Redirection);

  const FileGroupAttributes& third = writer.files[2].group;
  EXPECT_EQ(third.m_fileClass, 0x10u);
  EXPECT_EQ(third.m_targetDirToken, TargetDirToken::kNone);
  EXPECT_TRUE(third.m_targetDir.empty());
  // The writer is asked to resolve a directory only for groups that carry a token, so the third
  // group adds no entry and does not reuse the second one's directory.
  EXPECT_EQ(writer.resolved, (std::vector<TargetDirToken>{TargetDirToken::kSystem32, TargetDirToken::kSysWow64}));
}

// Data records that follow each other go on with the same file, and the next header record ends
// it. A file is begun by its first data record, even an empty one, so a group of header records
// alone produces nothing.
TEST(RecordRules, FileData) {
  const Bytes records = Records()
                            .Add(record_type::kFileName, "empty.txt")
                            .Add(record_type::kFileData, "")  // alone: an empty file
                            .Add(record_type::kFileName, "two.txt")
                            .Add(record_type::kFileData, "first part, ")
                            .Add(record_type::kFileData, "")
                            .Add(record_type::kFileData, "second part")
                            .Add(record_type::kFileName, "headers-only.txt")  // no data: no file
                            .Add(0x03, "")
                            .Stream();
  PayloadExtractor extractor;
  RecordingWriter writer;
  extractor.Run(Pack(records), kAllClasses, false, writer);
  EXPECT_EQ(writer.Names(), (std::vector<std::u16string>{u"empty.txt", u"two.txt"}));
  ASSERT_EQ(writer.files.size(), 2u);
  EXPECT_TRUE(writer.files[0].data.empty());
  EXPECT_EQ(writer.files[1].data, ToBytes("first part, second part"));
  // The empty record between the two parts of two.txt must not begin a file of its own.
  EXPECT_EQ(writer.beginCalls, 2);
  EXPECT_FALSE(writer.IsOpen());
}

TEST(RecordRules, FlatNames) {
  const Bytes records = Records()
                            .File("ab\\cd\\ef.txt", ToBytes("1"))  // backslashes as 3rd and 6th characters
                            .File("abc\\d\\e\\f", ToBytes("2"))
                            .File("abcd\\e", ToBytes("3"))
                            .Stream();
  PayloadExtractor extractor;
  RecordingWriter writer;
  extractor.Run(Pack(records), kAllClasses, true, writer);
  // Flattening keeps a backslash at index 2 or 3 and turns those from index 4 on into underscores.
  // In "ab\cd\ef.txt" they stand at 2 and 5, so only the second changes; in "abcd\e" the single
  // one at 4 changes.
  EXPECT_EQ(writer.Names(), (std::vector<std::u16string>{u"ab\\cd_ef.txt", u"abc\\d_e_f", u"abcd_e"}));
  RecordingWriter unflattened;
  // The same extractor runs again without flattening: the choice belongs to one run and must not
  // stick.
  extractor.Run(Pack(records), kAllClasses, false, unflattened);
  EXPECT_EQ(unflattened.Names()[0], u"ab\\cd\\ef.txt");
}

// Three runs share one extractor, so any name or group state that a run fails to reset would show
// in the next.
TEST(RecordRules, NameNeverComesFromAnEarlierRun) {
  PayloadExtractor extractor;
  RecordingWriter writer;
  extractor.Run(Pack(Records().File("named.txt", ToBytes("1")).Stream()), kAllClasses, false, writer);
  // Data before any header record belongs to no class: never selected, however the run before ended.
  extractor.Run(Pack(Records().Add(record_type::kFileData, "orphan").Stream()), kAllClasses, false, writer);
  // Still the one file of the first run: the orphan data was dropped without a failure.
  EXPECT_EQ(writer.files.size(), 1u);
  // A group without FileName in a later run does not inherit the earlier run's name.
  EXPECT_EQ(FailureOf([&] {
              // The class record opens a group, so this time the data is selected and the missing
              // name becomes a failure instead of being passed over.
              extractor.Run(Pack(Records().Add(0x03, "").Add(record_type::kFileData, "x").Stream()), kAllClasses,
                            false, writer);
            }),
            u"WriteFilesFromLzmaStream::ProcessData() - file to write has no name");
}

TEST(RecordRules, StreamEndingInsideARecordIsRefused) {
  Bytes records = Records().File("whole.txt", ToBytes("complete")).File("cut.txt", ToBytes("0123456789")).Stream();
  // Takes off the last 4 of the 10 data bytes before packing. The container then states the
  // shorter size correctly and decodes without error, which leaves the unfinished record as the
  // only thing to refuse.
  records.resize(records.size() - 4);
  PayloadExtractor extractor;
  RecordingWriter writer;
  EXPECT_EQ(FailureOf([&] { extractor.Run(Pack(records), kAllClasses, false, writer); }),
            u"WriteFilesFromLzmaStream: the payload ends inside a record");
  EXPECT_FALSE(writer.IsOpen());
}

TEST(Decoding, CorruptOrShortCompressedData) {
  const Bytes records = Records().File("a.bin", Filler(300000, 1)).Stream();
  Bytes corrupt = Pack(records);
  // Starts at byte 20, beyond the 13-byte header, so that the header checks still pass and the
  // failure comes from the decoder.
  for (std::size_t i = 20; i < corrupt.size(); i += 97) corrupt[i] ^= 0x5A;
  EXPECT_EQ(RunFailure(corrupt), u"LzmaDecode() failed: error 1");

  Bytes shortened = Pack(records);
  // The header still states the full size, so the decoder runs out of input; this must be reported
  // with another number than corrupt data.
  shortened.resize(shortened.size() / 2);
  EXPECT_EQ(RunFailure(shortened), u"LzmaDecode() failed: error 6");
}

// --- Output chunks -------------------------------------------------------------------------

// A first file whose data ends where the record under test must begin.
Records PaddedTo(std::size_t offset) {
  // The 13 bytes that are not filler: a 5-byte frame and "pad" for the name, then the 5-byte frame
  // of the data. For an offset of kChunk - 1 the filler is kChunk - 14 bytes long. The offset must
  // be at least 13, or the unsigned subtraction below wraps.
  const std::size_t before = 5 + 3 + 5;  // FileName "pad", FileData frame
  return Records().File("pad", Filler(offset - before, 7, true));
}

struct ChunkCase {
  const char* name;
  std::size_t recordStart;  // where the record under test begins in the stream
  std::uint8_t type;
  std::string payload;
};

class ChunkBoundary : public ::testing::TestWithParam<ChunkCase> {};

// A padding file moves the record under test to its offset, and a second file shows whether the
// record was put together correctly from both chunks. That file's data is a whole chunk long, so
// it crosses a boundary too.
TEST_P(ChunkBoundary, RecordsStraddleChunks) {
  const ChunkCase& c = GetParam();
  Records records = PaddedTo(c.recordStart);
  // Guards the arithmetic in PaddedTo: with a wrong offset the cases would still pass but no
  // longer test the boundary they are named for.
  ASSERT_EQ(records.Size(), c.recordStart);
  records.Add(c.type, c.payload);
  // Without a name of its own the second group would take over "pad" from the first.
  if (c.type != record_type::kFileName) records.Add(record_type::kFileName, "after.bin");
  records.Add(record_type::kFileData, Filler(kChunk, 9));

  PayloadExtractor extractor;
  RecordingWriter writer;
  writer.m_arch = kArchBoth;
  extractor.Run(Pack(records.Stream()), kAllClasses, false, writer);
  ASSERT_EQ(writer.files.size(), 2u);
  // The same 13 bytes of name and frames that PaddedTo subtracts.
  EXPECT_EQ(writer.files[0].data, Filler(c.recordStart - 13, 7, true));
  EXPECT_EQ(writer.files[1].data, Filler(kChunk, 9));
  const FileGroupAttributes& group = writer.files[1].group;
  if (c.type == record_type::kFileName) {
    // Widens byte by byte, which equals the extractor's UTF-8 conversion only for ASCII, so names
    // in the table must stay ASCII.
    EXPECT_EQ(group.m_fileName, ncstring(std::u16string(c.payload.begin(), c.payload.end())));
  } else if (c.type == record_type::kMinWinVer) {
    EXPECT_EQ(group.m_reqWinVer, ParseWindowsVersionText(c.payload));
  } else if (c.type == 0x04) {
    EXPECT_EQ(group.m_fileClass, file_class::kEventSource);
  } else if (c.type == record_type::kArchMask) {
    // An empty mask record leaves the default of both architectures, while the one-byte payload
    // 0x01 replaces it.
    EXPECT_EQ(group.m_archMask, c.payload.empty() ? kArchBoth : c.payload[0]);
  }
  EXPECT_EQ(extractor.DecodedBytes(), extractor.StatedSize());
}

// A frame is the type byte and four length bytes. Starting at kChunk - 2 leaves the type and one
// length byte in the first chunk and three in the next; at kChunk - 5 the frame ends exactly with
// the chunk, and at kChunk - 12 seven payload bytes still fit. The empty records have nothing in
// the next chunk that could trigger their handling.
INSTANTIATE_TEST_SUITE_P(
    Table, ChunkBoundary,
    ::testing::ValuesIn(std::vector<ChunkCase>{
        {"TypeByteLastOfChunk", kChunk - 1, record_type::kFileName, "name-after-type.bin"},
        {"LengthSplit1And3", kChunk - 2, record_type::kFileName, "length-1-3.bin"},
        {"LengthSplit2And2", kChunk - 3, record_type::kMinWinVer, "10.0.19041"},
        {"LengthSplit3And1", kChunk - 4, record_type::kFileName, "length-3-1.bin"},
        {"LengthEndsTheChunk", kChunk - 5, record_type::kFileName, "payload-in-next-chunk.bin"},
        {"PayloadSplit", kChunk - 5 - 7, record_type::kFileName, "payload-split-after-seven.bin"},
        {"EmptyRecordEndsTheChunk", kChunk - 5, 0x04, ""},
        {"EmptyArchMaskEndsTheChunk", kChunk - 5, record_type::kArchMask, ""},
        {"SecondChunkStartsWithType", kChunk, record_type::kArchMask, "\x01"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// An empty header record that ends a chunk is applied before the next chunk is decoded: an
// unknown type there fails with only the first chunk decoded.
TEST(ChunkBoundaryOrder, EmptyRecordAtChunkEndIsAppliedAtOnce) {
  Records records = PaddedTo(kChunk - 5);
  // Three more chunks of data follow, so an extractor that decoded on before applying the record
  // would show it in DecodedBytes.
  records.Add(0x08, "").File("never.bin", Filler(3 * kChunk, 3));
  PayloadExtractor extractor;
  RecordingWriter writer;
  EXPECT_EQ(FailureOf([&] { extractor.Run(Pack(records.Stream()), kAllClasses, false, writer); }),
            u"WriteFilesFromLzmaStream::ProcessHeader() - unsupported header message type 8");
  EXPECT_EQ(extractor.DecodedBytes(), kChunk);
}

// --- Single-file requests on the demo product's stream --------------------------------------

// The demo product's groups (product/kesto.manifest), with generated contents of realistic sizes.
struct DemoStream {
  Bytes records;
  std::vector<std::size_t> dataEnd;  // where each group's data ends in the stream
  std::vector<Bytes> contents;
};

// Appends the manifest's groups in order and notes the stream length after each, which is the
// offset just past that group's data. The early-stop tests compute their expected positions from
// these offsets.
DemoStream MakeDemoStream() {
  const std::vector<packer::ManifestEntry> entries =
      packer::ParseManifest(testing::kDemoManifest, "product/kesto.manifest");
  // Matched to the manifest's entries by position, so reordering the manifest gives the files
  // other sizes.
  const std::size_t sizes[] = {190000, 185000, 176, 193000, 190000, 254000, 240000};
  // A function that returns a value cannot use ASSERT_EQ. The check lets the code go on, which is
  // why the loop is bounded by both counts.
  EXPECT_EQ(entries.size(), 7u);
  DemoStream demo;
  packer::RecordStreamWriter writer;
  for (std::size_t i = 0; i < entries.size() && i < 7; ++i) {
    // Each group gets its own seed, so data delivered under the wrong group does not compare
    // equal.
    demo.contents.push_back(Filler(sizes[i], static_cast<std::uint32_t>(i) + 1, i == 2));
    writer.AppendFileGroup(entries[i].group, demo.contents.back());
    demo.dataEnd.push_back(writer.Bytes().size());
  }
  demo.records = writer.Take();
  return demo;
}

// Generating and packing the stream is done once for all tests of the suite. They must not change
// it, or their results would depend on the order in which they run.
class DemoStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_demo = new DemoStream(MakeDemoStream());
    // Packs the records built in the line before, so the two must stay in this order.
    s_payload = new Bytes(Pack(s_demo->records));
  }
  static void TearDownTestSuite() {
    delete s_demo;
    delete s_payload;
  }
  static DemoStream* s_demo;
  static Bytes* s_payload;
};
DemoStream* DemoStreamTest::s_demo = nullptr;
Bytes* DemoStreamTest::s_payload = nullptr;

TEST_F(DemoStreamTest, HasTheSevenGroupsInOrder) {
  PayloadExtractor extractor;
  RecordingWriter writer;
  writer.m_arch = kArchBoth;
  extractor.Run(*s_payload, kAllClasses, false, writer);
  EXPECT_EQ(writer.Names(), (std::vector<std::u16string>{u"uninst.exe", u"KestoCore.dll", u"KestoDefaults.ini",
                                                          u"Kesto.exe", u"ViDada32.exe", u"HvEventSource.exe",
                                                          u"HvEventSource.exe"}));
  ASSERT_EQ(writer.files.size(), 7u);
  // Class bits and architecture masks in manifest order. HvEventSource.exe comes twice, first for
  // x86 (mask 1) and then for x64 (mask 2); the other groups have mask 3 and serve both.
  const std::uint32_t classes[] = {1, 4, 4, 4, 4, 8, 8};
  const std::uint8_t arch[] = {3, 3, 3, 3, 3, 1, 2};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(writer.files[i].group.m_fileClass, classes[i]) << i;
    EXPECT_EQ(writer.files[i].group.m_archMask, arch[i]) << i;
    EXPECT_EQ(writer.files[i].data, s_demo->contents[i]) << i;
  }
  EXPECT_FALSE(extractor.StoppedEarly());
}

// Decoding stops at the end of the chunk that holds the end of the file (one chunk later when the
// file ends exactly at a chunk's end, since a further data record of it might follow).
std::uint64_t ExpectedStop(std::uint64_t fileEnd, std::uint64_t total) {
  // With a chunk of 100 bytes, a file that ends at 150 gives (1 + 1) * 100 = 200, and one that
  // ends at exactly 200 gives 300. The stream's total length is the upper limit, since the last
  // chunk may be shorter.
  return std::min<std::uint64_t>(total, (fileEnd / kChunk + 1) * kChunk);
}

TEST_F(DemoStreamTest, UninstallerAloneStopsAfterItsChunk) {
  PayloadExtractor extractor;
  RecordingWriter writer;
  extractor.Run(*s_payload, file_class::kUninstaller, false, writer);
  EXPECT_EQ(writer.Names(), (std::vector<std::u16string>{u"uninst.exe"}));
  EXPECT_EQ(writer.files[0].data, s_demo->contents[0]);
  EXPECT_TRUE(extractor.StoppedEarly());
  EXPECT_EQ(extractor.DecodedBytes(), ExpectedStop(s_demo->dataEnd[0], s_demo->records.size()));
  // Ties the demo sizes to the chunk size: the first file must end in the second chunk. A change
  // of either that moves its end elsewhere breaks this line although the extractor is right.
  EXPECT_EQ(extractor.DecodedBytes(), 2 * kChunk);
  EXPECT_EQ(extractor.FoundClassMask(), file_class::kUninstaller);
}

// Both variants have the same name and class, so the mask alone decides which one arrives, and
// only the running architecture's may be written.
TEST_F(DemoStreamTest, EventSourceOfTheRunningArchitecture) {
  for (const std::uint8_t arch : {kArchX86, kArchX64}) {
    PayloadExtractor extractor;
    RecordingWriter writer;
    writer.m_arch = arch;
    extractor.Run(*s_payload, file_class::kEventSource, false, writer);
    ASSERT_EQ(writer.files.size(), 1u);
    EXPECT_EQ(writer.files[0].group.m_archMask, arch);
    EXPECT_EQ(writer.files[0].data, s_demo->contents[arch == kArchX86 ? 5 : 6]);
    // The stop is checked for x86 only: its variant is followed by the x64 one, whereas the x64
    // group is the last and leaves nothing to skip.
    if (arch == kArchX86) {
      EXPECT_TRUE(extractor.StoppedEarly());
      EXPECT_EQ(extractor.DecodedBytes(), ExpectedStop(s_demo->dataEnd[5], s_demo->records.size()));
    }
  }
}

// With both architectures selected, the second variant starts in the chunk where the stop took
// effect; it is finished, never left cut at the chunk's end.
TEST_F(DemoStreamTest, BothArchitecturesFinishTheSecondVariant) {
  PayloadExtractor extractor;
  RecordingWriter writer;
  writer.m_arch = kArchBoth;
  // 0x77 is the full mask without 0x08, the event source's bit, so this run delivers the first
  // five groups and the next one adds the two variants.
  extractor.Run(*s_payload, 0x77, false, writer);
  EXPECT_EQ(writer.files.size(), 5u);
  extractor.Run(*s_payload, file_class::kEventSource, false, writer);
  ASSERT_EQ(writer.files.size(), 7u);
  // Positions in the writer equal group numbers here, because the first run delivered groups 0 to
  // 4 in order.
  EXPECT_EQ(writer.files[5].data, s_demo->contents[5]);
  EXPECT_EQ(writer.files[6].data, s_demo->contents[6]);
}

// A single-file request for both architectures must not stop after the first variant when the
// chunk in which it ends also holds the start of the second one's header records or data record
// frame: every chunk boundary from the end of the first variant's data to the first byte of the
// second one's data is tried.
TEST(SingleFileStop, WaitsForAFileOfEveryArchitecture) {
  packer::PackedFileGroup x86;
  x86.name = "HvEventSource.exe";
  x86.fileClass = file_class::kEventSource;
  x86.archMask = kArchX86;
  // Differs from the x86 group in its mask alone, so nothing else can explain why one of them is
  // chosen.
  packer::PackedFileGroup x64 = x86;
  x64.archMask = kArchX64;
  Records records;
  records.File("KestoCore.dll", Filler(300, 1));
  records.Group(x86, Filler(200, 2));
  const std::size_t firstEnd = records.Size();
  const Bytes secondData = Filler(200, 3);
  records.Group(x64, secondData);
  // The group's data is the last thing in the stream at this point, so subtracting its length
  // gives the offset of its first byte. This has to be computed before Kesto.exe is appended.
  const std::size_t secondDataStart = records.Size() - secondData.size();
  // A file of another class after both variants. It must not be delivered, however the stream is
  // cut.
  records.File("Kesto.exe", Filler(300, 4));
  const Bytes stream = records.Stream();

  // Goes one byte beyond the interesting range on both sides, so the cut also falls inside the
  // data of either variant.
  for (std::size_t boundary = firstEnd - 1; boundary <= secondDataStart + 1; ++boundary) {
    for (const std::uint8_t arch : {kArchBoth, kArchX64, kArchX86}) {
      PayloadExtractor extractor;
      RecordingWriter writer;
      writer.m_arch = arch;
      // Takes the uncompressed records and the boundary directly, which allows every position to
      // be tried without packing a payload for each.
      extractor.RunOnRecords(stream, boundary, file_class::kEventSource, false, writer);
      const std::size_t expected = arch == kArchBoth ? 2u : 1u;
      // The cast makes the mask print as a number; a std::uint8_t would be streamed as a
      // character.
      ASSERT_EQ(writer.files.size(), expected) << "boundary " << boundary << ", architectures " << int(arch);
      EXPECT_EQ(extractor.FoundArchitectures(), arch) << boundary;
      // A request for x86 alone ends with the first variant, so only the other two have the second
      // one's data at the back.
      if (arch != kArchX86) {
        EXPECT_EQ(writer.files.back().data, secondData) << boundary;
      }
    }
  }
}

// The second run has to read the payload again from its start and search afresh: what the first
// run found or decoded must not make it stop early or skip the event source.
TEST_F(DemoStreamTest, SameObjectBulkThenEventSource) {
  PayloadExtractor extractor;
  RecordingWriter writer;  // x64
  extractor.Run(*s_payload, 0x77, false, writer);
  EXPECT_EQ(writer.files.size(), 5u);
  EXPECT_FALSE(extractor.StoppedEarly());
  extractor.Run(*s_payload, file_class::kEventSource, false, writer);
  EXPECT_EQ(writer.files.size(), 6u);
  EXPECT_EQ(writer.files.back().group.m_archMask, kArchX64);
}

// --- Memory ----------------------------------------------------------------------------------

TEST(DecoderMemory, SizesAndWipingOnSuccess) {
  const Bytes records = Records().File("a.bin", Filler(200000, 4)).Stream();
  TestMemory memory;
  PayloadExtractor extractor(memory);
  RecordingWriter writer;
  extractor.Run(Pack(records), kAllClasses, false, writer);
  // The order of the requests is part of the expectation, as the out-of-memory tests below pick a
  // buffer by its index.
  ASSERT_EQ(memory.requests.size(), 4u);
  // Probability table (lc 3, lp 0: 1846 + 768 * 8 entries of 16 bits, plus the block's size record),
  // dictionary (the stated size), output chunk, header buffer.
  EXPECT_EQ(memory.requests[0], (1846u + 768u * 8u) * 2u + 16u);
  EXPECT_EQ(memory.requests[1], packer::ChooseDictionarySize(records.size()));
  EXPECT_EQ(memory.requests[2], kChunk);
  EXPECT_EQ(memory.requests[3], kHeaderMessageMax);
  EXPECT_EQ(memory.outstanding, 0);
  // Blocks must be overwritten before they are given back, on success as well as on the failure
  // paths tested below.
  EXPECT_TRUE(memory.unwipedBlocks.empty());
}

// The table has 1846 + (768 << (lc + lp)) entries of two bytes. For lc 8 and lp 4 that is 3147574
// entries or 6295148 bytes, which still fits in 32 bits; larger exponents need 64-bit arithmetic.
TEST(DecoderMemory, NeedIsComputedWithoutOverflow) {
  PayloadContainer c;
  c.lc = 8;
  c.lp = 4;
  c.dictionarySize = 0xFFFFFFFF;
  const DecoderMemoryNeed need = ComputeDecoderMemoryNeed(c);
  EXPECT_EQ(need.probabilityTable, (1846u + (768u << 12)) * 2u);
  EXPECT_EQ(need.dictionary, 0xFFFFFFFFu);
  c.lc = 30;  // not a valid value: still no wrap
  EXPECT_GT(ComputeDecoderMemoryNeed(c).probabilityTable, 0xFFFFFFFFu);
  // A need too large for 32 bits is capped, not cut off. Keeping only the low bits of 0x100000000
  // would ask for 0 bytes, and the decoder would then work with a block far too small.
  EXPECT_EQ(AllocationRequest(ComputeDecoderMemoryNeed(c).probabilityTable), 0xFFFFFFFFu);
  EXPECT_EQ(AllocationRequest(0x100000000ull), 0xFFFFFFFFu);
  EXPECT_EQ(AllocationRequest(12345), 12345u);
}

// The parameter is the index of the request that is refused, counted in the order table,
// dictionary, output chunk, header buffer.
class OutOfMemory : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OutOfMemory, RollsUpAndReleasesEverything) {
  const Bytes payload = Pack(Records().File("a.bin", Filler(150000, 5)).Stream());
  TestMemory memory;
  memory.failIndex = GetParam();
  PayloadExtractor extractor(memory);
  RecordingWriter writer;
  EXPECT_EQ(FailureOf([&] { extractor.Run(payload, kAllClasses, false, writer); }), kOutOfMemoryMessage);
  // The refused request is counted and none may follow it: with index 2, two succeed, the third
  // fails and the list holds three.
  EXPECT_EQ(memory.requests.size(), GetParam() + 1);
  EXPECT_EQ(memory.outstanding, 0);
  EXPECT_TRUE(memory.unwipedBlocks.empty());
  EXPECT_FALSE(writer.IsOpen());
}

// The names follow the order of the requests. There are four, so an index above 3 in the
// instantiation would read past the array.
std::string BufferName(const ::testing::TestParamInfo<std::size_t>& info) {
  static const char* const kNames[] = {"ProbabilityTable", "Dictionary", "OutputChunk", "HeaderBuffer"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(EachBuffer, OutOfMemory, ::testing::Values(0, 1, 2, 3), BufferName);

TEST(DecoderMemory, HugeStatedDictionaryRunsOutOfMemory) {
  TestMemory memory;
  // Refuses requests from 1 GiB up, so the outcome does not depend on how much memory the machine
  // has to give.
  memory.failAtOrAbove = std::size_t{1} << 30;
  PayloadExtractor extractor(memory);
  RecordingWriter writer;
  // The stated size of 100 is not zero, so the run does go on to allocate. The dictionary is
  // refused before any of the 50 bytes are decoded.
  const Bytes payload = Container(0x5D, 0xFFFFFFFF, 100, Bytes(50, 0));
  EXPECT_EQ(FailureOf([&] { extractor.Run(payload, kAllClasses, false, writer); }), kOutOfMemoryMessage);
  // The probability table was granted first and has to be released again when the dictionary
  // fails.
  ASSERT_EQ(memory.requests.size(), 2u);
  EXPECT_EQ(memory.requests[1], 0xFFFFFFFFu);
  EXPECT_EQ(memory.outstanding, 0);
}

// The writer throws while the extractor holds its buffers. The writer's own text must come through
// unchanged, the file must be closed, and the buffers must be wiped and released as on the other
// paths.
TEST(DecoderMemory, WriterFailureLeavesNothingBehind) {
  const Bytes payload = Pack(Records().File("a.bin", Filler(1000, 1)).File("b.bin", Filler(300000, 2)).Stream());
  TestMemory memory;
  PayloadExtractor extractor(memory);
  RecordingWriter writer;
  writer.failWriteAfter = 2;
  EXPECT_EQ(FailureOf([&] { extractor.Run(payload, kAllClasses, false, writer); }), u"test: write failed");
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(memory.outstanding, 0);
  EXPECT_TRUE(memory.unwipedBlocks.empty());
}

}  // namespace
}  // namespace kesto
