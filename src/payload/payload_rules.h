#pragma once

// The payload's format: the LZMA-alone container and the record stream inside it, and the rules
// its records follow. Shared by the installer, which reads payloads, and by the packaging tool,
// which writes them; depends on the standard library only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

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

// What keeps a payload file name from being created as given below the target directory. The
// installer refuses such names when it reads them and the packaging tool refuses them in a manifest.
enum class FileNameFault : std::uint8_t {
  kNone,
  kOutsideTarget,       // NameStaysInTarget says no: absolute, a drive, a ".." component
  kEmptyComponent,      // the empty name, two separators in a row, a separator at the end
  kReservedDevice,      // a component that names a device (see IsReservedDeviceComponent)
  kEndsInDotOrBlank,    // a component that ends in "." or " " ("." alone, "x.", ". .", ".. ")
};

struct FileNameCheck {
  FileNameFault fault = FileNameFault::kNone;
  // The component at fault (nothing for kNone and kOutsideTarget): offset and length in the name.
  std::size_t componentStart = 0;
  std::size_t componentSize = 0;
};

namespace file_name_detail {

template <class CharT>
constexpr std::uint32_t Unit(CharT c) noexcept {
  return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<CharT>>(c));
}

template <class CharT>
constexpr bool EqualsAsciiNoCase(std::basic_string_view<CharT> text, std::string_view ascii) noexcept {
  if (text.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = Unit(text[i]);
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

// One digit after "COM" or "LPT": "0" to "9", or superscript one, two or three (U+00B9, U+00B2,
// U+00B3; one UTF-16 unit, or the two UTF-8 bytes C2 B9, C2 B2, C2 B3).
template <class CharT>
constexpr bool IsPortDigit(std::basic_string_view<CharT> text) noexcept {
  auto isSuperscript = [](std::uint32_t c) { return c == 0xB9 || c == 0xB2 || c == 0xB3; };
  if (text.size() == 1) {
    const std::uint32_t c = Unit(text[0]);
    return (c >= '0' && c <= '9') || (sizeof(CharT) > 1 && isSuperscript(c));
  }
  return sizeof(CharT) == 1 && text.size() == 2 && Unit(text[0]) == 0xC2 && isSuperscript(Unit(text[1]));
}

}  // namespace file_name_detail

// True when Windows may take the component for a device instead of a file: CON, PRN, AUX, NUL,
// COM0-COM9 or LPT0-LPT9, in any letter case, alone or before an extension ("nul.txt", "Com1.log",
// "con.tar.gz"), a stream (":") or blanks ("CON .txt"). Which names are devices has changed between
// Windows versions: the digit 0 ("COM0", "LPT0") and the superscript digits 1, 2 and 3 ("COM¹")
// count on some and not on others. A payload must install on all of them, so they are reserved too.
template <class CharT>
bool IsReservedDeviceComponent(std::basic_string_view<CharT> component) noexcept {
  using file_name_detail::EqualsAsciiNoCase;
  std::size_t end = 0;
  while (end < component.size() && component[end] != CharT('.') && component[end] != CharT(':')) ++end;
  while (end > 0 && component[end - 1] == CharT(' ')) --end;
  const std::basic_string_view<CharT> base = component.substr(0, end);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
    if (EqualsAsciiNoCase(base, device)) return true;
  }
  if (base.size() < 4) return false;
  const std::basic_string_view<CharT> prefix = base.substr(0, 3);
  return (EqualsAsciiNoCase(prefix, "COM") || EqualsAsciiNoCase(prefix, "LPT")) &&
         file_name_detail::IsPortDigit(base.substr(3));
}

// The whole rule for a payload file name (UTF-8 or UTF-16). First NameStaysInTarget; then, from the
// left, the first component that is empty, names a device, or ends in a dot or a blank. Win32 trims
// trailing dots and blanks from a name, so such a component is not created as given, and ".. "
// trimmed is "..", which climbs out of the target. Of the faults of one component, the device is
// reported.
template <class CharT>
FileNameCheck CheckFileName(std::basic_string_view<CharT> name) noexcept {
  if (!NameStaysInTarget(name)) return {FileNameFault::kOutsideTarget};
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < name.size() && name[end] != CharT('\\') && name[end] != CharT('/')) ++end;
    const std::basic_string_view<CharT> component = name.substr(start, end - start);
    const std::size_t size = end - start;
    if (component.empty()) return {FileNameFault::kEmptyComponent, start, 0};
    if (IsReservedDeviceComponent(component)) return {FileNameFault::kReservedDevice, start, size};
    if (component.back() == CharT('.') || component.back() == CharT(' ')) {
      return {FileNameFault::kEndsInDotOrBlank, start, size};
    }
    if (end == name.size()) return {};
    start = end + 1;
  }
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
