#pragma once

// The payload's format: the LZMA-alone container and the record stream inside it, and the rules
// its records follow. Shared by the installer, which reads payloads, and by the packaging tool,
// which writes them; depends on the standard library only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kesto {

// --- The LZMA-alone container ---------------------------------------------------------------
// 13 bytes of header (properties byte, dictionary size LE32, decompressed size LE64), then the
// compressed data.
inline constexpr std::size_t kLzmaAloneHeaderSize = 13;
inline constexpr std::size_t kLzmaPropertiesSize = 5;
// The decompressed size of a stream closed by an end marker; the installer refuses it.
inline constexpr std::uint64_t kLzmaUnknownSize = ~static_cast<std::uint64_t>(0);
// lc = 3, lp = 0, pb = 2: lc + 9 * lp + 45 * pb.
inline constexpr std::uint8_t kPayloadLzmaProperties = 0x5D;
// Properties bytes from this value on name no valid lc/lp/pb combination.
inline constexpr unsigned kLzmaPropertiesLimit = 9 * 5 * 5;
// The decoder's smallest dictionary; smaller stated sizes are taken as this one.
inline constexpr std::uint32_t kLzmaMinDictionary = 1u << 12;

// --- The record stream ----------------------------------------------------------------------
// Each record: type byte, payload length (big-endian 32 bits), payload.
inline constexpr std::size_t kRecordFrameSize = 5;
// The largest payload of any record but file data ("header message size").
inline constexpr std::uint32_t kHeaderMessageMax = 4096;
// The largest payload of one file data record; longer files take several records.
inline constexpr std::uint32_t kFileDataRecordMax = 0xFFFFFFFFu;
// The installer decodes the stream in output chunks of this size.
inline constexpr std::size_t kOutputChunkSize = 0x20000;

namespace record_type {
inline constexpr std::uint8_t kFileName = 0x01;
inline constexpr std::uint8_t kClassFirst = 0x02;  // 0x02..0x07: class records
inline constexpr std::uint8_t kClassLast = 0x07;
inline constexpr std::uint8_t kArchMask = 0x64;
inline constexpr std::uint8_t kMinWinVer = 0x65;
inline constexpr std::uint8_t kFileData = 0x66;
inline constexpr std::uint8_t kTargetDir = 0x67;
inline constexpr std::uint8_t kFileOptions = 0x68;
inline constexpr std::uint8_t kBelowWinVer = 0x69;
}  // namespace record_type

// File classes: one bit each. Class 0x04 is the default of a group without class record.
namespace file_class {
inline constexpr std::uint32_t kUninstaller = 0x01;
inline constexpr std::uint32_t kProductFile = 0x04;
inline constexpr std::uint32_t kEventSource = 0x08;
// Requests that contain one of these classes are bulk requests; all others single-file requests.
inline constexpr std::uint32_t kBulkClasses = 0x04 | 0x10 | 0x20;
}  // namespace file_class

// Architecture mask bits (record ArchMask); both bits are the default.
inline constexpr std::uint8_t kArchX86 = 0x01;
inline constexpr std::uint8_t kArchX64 = 0x02;
inline constexpr std::uint8_t kArchBoth = kArchX86 | kArchX64;

// File option bits (record FileOptions).
inline constexpr std::uint8_t kOptionKeepExisting = 0x01;
inline constexpr std::uint8_t kOptionNoJournal = 0x02;

// The class bit that a class record sets; nothing for other record types.
std::optional<std::uint32_t> ClassOfRecord(std::uint8_t type) noexcept;
// The class record that sets the class; nothing for class 0x04 (no record) and non-classes.
std::optional<std::uint8_t> RecordOfClass(std::uint32_t fileClass) noexcept;

// True for the record types the installer knows.
bool IsKnownRecordType(std::uint8_t type) noexcept;

// --- Windows version requirements (records MinWinVer and BelowWinVer) --------------------------
struct WindowsVersionNumbers {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;  // a payload is malformed when this exceeds kMaxRequiredBuild
  friend bool operator==(const WindowsVersionNumbers&, const WindowsVersionNumbers&) = default;
};
inline constexpr std::uint32_t kMaxRequiredBuild = 65535;

// Up to three components separated by "."; each is the decimal number of its leading digits (none:
// 0; too large: 0xFFFFFFFF); missing components are 0; anything after the third is ignored.
WindowsVersionNumbers ParseWindowsVersionText(std::string_view text) noexcept;

// --- Target directory tokens (record TargetDir) ------------------------------------------------
enum class TargetDirToken : std::uint8_t {
  kNone,       // the group has no TargetDir record: the base directory
  kSystem32,   // "[System32]": the system directory as a 64-bit process sees it
  kSysWow64,   // "[SysWOW64]": the directory of 32-bit system files
};
inline constexpr std::string_view kSystem32Token = "[System32]";
inline constexpr std::string_view kSysWow64Token = "[SysWOW64]";

// Exact, case-sensitive comparison of the whole text; nothing for any other text.
std::optional<TargetDirToken> ParseTargetDirToken(std::string_view text) noexcept;

// --- File names ------------------------------------------------------------------------------
// A file name from the payload is joined to the target directory. It must stay below it: not
// absolute ("\x", "/x", "\\server\share"), no drive ("C:x", "C:\x"), no ".." component (either
// separator). Works on UTF-8 or UTF-16 text alike.
template <class CharT>
bool NameStaysInTarget(std::basic_string_view<CharT> name) noexcept {
  auto isSeparator = [](CharT c) { return c == CharT('\\') || c == CharT('/'); };
  if (!name.empty() && isSeparator(name[0])) return false;
  if (name.size() >= 2 && name[1] == CharT(':')) {
    const CharT letter = name[0];
    if ((letter >= CharT('A') && letter <= CharT('Z')) || (letter >= CharT('a') && letter <= CharT('z'))) return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    if (end - start == 2 && name[start] == CharT('.') && name[start + 1] == CharT('.')) return false;
    start = end + 1;
  }
  return true;
}

// The name as written by "-extract=flat": every backslash from the fifth character on becomes an
// underscore; the first four characters stay as they are.
template <class String>
void FlattenName(String& name) {
  for (std::size_t i = 4; i < name.size(); ++i) {
    if (name[i] == '\\') name[i] = '_';
  }
}

}  // namespace kesto
