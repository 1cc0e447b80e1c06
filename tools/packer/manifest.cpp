/*
 * Turns manifest text into a list of entries, one for each line that holds more than blanks or a
 * comment, and stops at the first line it cannot accept. ParseManifest cuts the text into lines,
 * checks their encoding, splits them into tokens and hands these to ParseLine, which checks the
 * name and then reads the KEY=VALUE attributes with a helper for each kind of value. A LineContext
 * travels down through these calls, so a refusal in a helper still names the manifest and the
 * line.
 */
#include "manifest.h"

#include <optional>

namespace kesto::packer {
namespace {

// Keeps a reference to the label, not a copy, so it must not outlive the string given to
// ParseManifest. Fail does not return: callers may use a value right after its check, and a switch
// case may end in Fail without a break.
class LineContext {
 public:
  LineContext(const std::string& label, unsigned line) : m_label(label), m_line(line) {}
  [[noreturn]] void Fail(const std::string& message) const {
    throw ManifestError(m_label + ":" + std::to_string(m_line) + ": " + message);
  }

 private:
  const std::string& m_label;
  unsigned m_line;
};

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t c;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the last continuation byte, so a sequence cut off by the end of
    // the line is refused before it is read.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, values above 0x10FFFF and surrogates. C0 80 decodes to 0, below the
    // minimum of 0x80 for two bytes; ED A0 80 decodes to 0xD800.
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Blank-separated tokens; a token in double quotes may hold blanks; "#" outside quotes starts a
// comment.
std::vector<std::string> SplitTokens(std::string_view line, const LineContext& cx) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    // Tested only where a token starts: in a#b the # belongs to the token, in a #b it begins a
    // comment.
    if (i == line.size() || line[i] == '#') break;
    std::string token;
    // A quote counts only as the first character of a token, so an attribute with a blank in its
    // value must be quoted as a whole. A quote cannot be escaped inside the text. Two quotes in a
    // row give an empty token, which ParseLine refuses as a name or source.
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) cx.Fail("a quoted text has no closing quote");
      token.assign(line.substr(i + 1, close - i - 1));
      i = close + 1;
      if (i < line.size() && !isBlank(line[i])) cx.Fail("a blank must follow the closing quote");
    } else {
      while (i < line.size() && !isBlank(line[i])) token.push_back(line[i++]);
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// Reads decimal, or hexadecimal after 0x, and returns nullopt for anything else, including a sign
// or a bare 0x. Leading zeros count towards the ten digits allowed, so the value stays below 2^40
// and cannot overflow.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
  }
  return value;
}

std::uint32_t ParseClass(const std::string& value, const LineContext& cx) {
  const std::optional<std::uint64_t> number = ParseNumber(value);
  if (!number || (*number != file_class::kProductFile && !RecordOfClass(static_cast<std::uint32_t>(*number)))) {
    cx.Fail("class must be one of 1, 2, 4, 8, 16, 32, 64 (or 0x10, 0x20, 0x40): '" + value + "'");
  }
  return static_cast<std::uint32_t>(*number);
}

std::uint8_t ParseArch(const std::string& value, const LineContext& cx) {
  if (value == "x86") return kArchX86;
  if (value == "x64") return kArchX64;
  if (value == "both") return kArchBoth;
  if (value == "none") return 0;
  cx.Fail("arch must be x86, x64, both or none: '" + value + "'");
}

// MAJOR[.MINOR[.BUILD]], decimal, the build number at most 65535.
void CheckVersion(const std::string& key, const std::string& value, const LineContext& cx) {
  std::size_t start = 0;
  int parts = 0;
  bool ok = !value.empty();
  // One round for each part: 10.0.19041 takes three. A trailing dot leaves start at the end of the
  // text, so the next part is empty and the value is refused.
  while (ok) {
    const std::size_t dot = value.find('.', start);
    const std::string_view part = std::string_view(value).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    ++parts;
    // The digits are checked here because ParseNumber alone would also accept 0x10.
    bool digits = !part.empty() && part.size() <= 10;
    for (char c : part) digits = digits && c >= '0' && c <= '9';
    const std::optional<std::uint64_t> number = digits ? ParseNumber(part) : std::nullopt;
    // The build limit holds for the third part; the first two need only fit in 32 bits.
    ok = number && *number <= (parts == 3 ? kMaxRequiredBuild : 0xFFFFFFFFu) && parts <= 3;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (!ok) {
    cx.Fail(key + " must be MAJOR[.MINOR[.BUILD]] in decimal, with a build number up to 65535: '" + value + "'");
  }
}

std::uint8_t ParseOptions(const std::string& value, const LineContext& cx) {
  // A number is tried first and sets the bits directly. Names and numbers cannot be mixed: in
  // keep-existing,1 the 1 is looked up as a name and refused.
  if (const std::optional<std::uint64_t> number = ParseNumber(value)) {
    if (*number > 0xFF) cx.Fail("options as a number must lie between 0 and 255: '" + value + "'");
    return static_cast<std::uint8_t>(*number);
  }
  std::uint8_t bits = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = value.find(',', start);
    // An empty value or a stray comma gives an empty name here, which is refused as unknown.
    const std::string name = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (name == "keep-existing") {
      bits |= kOptionKeepExisting;
    } else if (name == "no-journal") {
      bits |= kOptionNoJournal;
    } else {
      cx.Fail("unknown option '" + name + "' (options: keep-existing, no-journal, or a number 0-255)");
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return bits;
}

// The payload name with backslashes; refused when it would not name a file below the target.
std::string CheckName(std::string name, const LineContext& cx) {
  // Separators are unified first, because the test for a trailing separator and CheckNoFolder look
  // for backslashes only.
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  if (name.empty()) cx.Fail("the name is empty");
  if (name.size() > kHeaderMessageMax) cx.Fail("the name is longer than 4096 bytes");
  if (!NameStaysInTarget(std::string_view(name))) {
    cx.Fail("the name '" + name + "' leads outside the target directory (absolute, a drive, or a '..' component)");
  }
  for (char c : name) {
    // Compared as unsigned: where plain char is signed, the bytes of a multi-byte UTF-8 character
    // would otherwise be negative and pass for control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*') {
      const std::string shown = u < 0x20 ? "control character " + std::to_string(u) : std::string("'") + c + "'";
      cx.Fail("the name '" + name + "' holds " + shown + ", which Windows does not allow in file names");
    }
  }
  // back() needs a non-empty string, which the first check has ensured.
  if (name.back() == '\\') cx.Fail("the name '" + name + "' ends with a backslash: it names no file");
  const FileNameCheck check = CheckFileName(std::string_view(name));
  const std::string component = name.substr(check.componentStart, check.componentSize);
  switch (check.fault) {
    case FileNameFault::kNone:
    case FileNameFault::kOutsideTarget:  // refused above, with its own message
      break;
    case FileNameFault::kEmptyComponent:
      cx.Fail("the name '" + name + "' has an empty component (two separators in a row)");
    case FileNameFault::kReservedDevice:
      cx.Fail("the name '" + name + "' uses '" + component +
              "', a reserved device name (CON, PRN, AUX, NUL, or COM or LPT and a digit, also with an "
              "extension), which Windows does not allow as a file or folder name");
    case FileNameFault::kEndsInDotOrBlank:
      cx.Fail("the name '" + name + "' has the component '" + component +
              "', which ends in a dot or a blank: Windows trims those, so the name would not be created as given");
  }
  return name;
}

// The installer writes files into folders that exist and creates no folder itself (a file whose
// folder is missing fails the installation), and the manifest has no way to make a folder exist.
// So a name with a folder is refused, whatever the target: which folders exist below the system
// folders depends on the Windows the installer runs on, and this tool cannot tell.
void CheckNoFolder(const PackedFileGroup& group, const LineContext& cx) {
  if (group.name.find('\\') == std::string::npos) return;
  if (group.targetDir == TargetDirToken::kNone) {
    cx.Fail("the name '" + group.name +
            "' has a folder: the installer writes files into existing folders only and creates no folder below "
            "the installation directory");
  }
  const std::string_view token = group.targetDir == TargetDirToken::kSystem32 ? kSystem32Token : kSysWow64Token;
  cx.Fail("the name '" + group.name + "' has a folder: the installer creates no folder, and which folders exist below " +
          std::string(token) + " depends on the Windows it runs on");
}

ManifestEntry ParseLine(const std::vector<std::string>& tokens, const LineContext& cx) {
  if (tokens.size() < 2) cx.Fail("a line needs the name in the payload and the source file");
  ManifestEntry entry;
  entry.group.name = CheckName(tokens[0], cx);
  entry.source = tokens[1];
  if (entry.source.empty()) cx.Fail("the source file is empty");

  std::vector<std::string> seen;
  for (std::size_t i = 2; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const std::size_t eq = token.find('=');
    if (eq == std::string::npos || eq == 0) {
      cx.Fail("'" + token + "' is not an attribute (KEY=VALUE)");
    }
    const std::string key = token.substr(0, eq);
    const std::string value = token.substr(eq + 1);
    for (const std::string& earlier : seen) {
      if (earlier == key) cx.Fail("the attribute '" + key + "' is given twice");
    }
    seen.push_back(key);
    if (key == "class") {
      entry.group.fileClass = ParseClass(value, cx);
    } else if (key == "arch") {
      entry.group.archMask = ParseArch(value, cx);
    } else if (key == "min-windows" || key == "below-windows") {
      // A repeated key was refused above, so a type that is already set comes from the other of
      // the two keys.
      if (entry.group.reqWinVerType != 0) cx.Fail("min-windows and below-windows exclude each other");
      CheckVersion(key, value, cx);
      entry.group.reqWinVerType = key == "min-windows" ? record_type::kMinWinVer : record_type::kBelowWinVer;
      entry.group.reqWinVer = value;
    } else if (key == "target") {
      const std::optional<TargetDirToken> token = ParseTargetDirToken(value);
      if (!token) cx.Fail("target must be [System32] or [SysWOW64] (exactly): '" + value + "'");
      entry.group.targetDir = *token;
    } else if (key == "options") {
      entry.group.options = ParseOptions(value, cx);
    } else {
      cx.Fail("unknown attribute '" + key + "' (attributes: class, arch, min-windows, below-windows, target, options)");
    }
  }
  // Runs after the loop because its message depends on the target, and that attribute may stand
  // anywhere among the others.
  CheckNoFolder(entry.group, cx);
  return entry;
}

}  // namespace

std::vector<ManifestEntry> ParseManifest(std::string_view text, const std::string& label) {
  // A UTF-8 byte order mark would otherwise become part of the first token.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<ManifestEntry> entries;
  unsigned lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    ++lineNumber;
    // A last line without a newline runs to the end of the text. A newline at the very end adds no
    // further line, since start then equals the size.
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // SplitTokens does not treat a carriage return as a blank, so with CRLF line ends it would
    // stick to the last token.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const LineContext cx(label, lineNumber);
    // Checked before the split, so bad bytes are refused in comments too, and the names and source
    // paths passed on are valid UTF-8.
    if (!IsValidUtf8(line)) cx.Fail("the line is not valid UTF-8");
    const std::vector<std::string> tokens = SplitTokens(line, cx);
    if (tokens.empty()) continue;
    ManifestEntry entry = ParseLine(tokens, cx);
    entry.line = lineNumber;
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) throw ManifestError(label + ": the manifest lists no files");
  return entries;
}

}  // namespace kesto::packer
