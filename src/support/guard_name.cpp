/*
 * Derives the text by which processes meet on a guard for one registry value. Key path and value
 * name, brought to a canonical form where the caller asks for it, are laid out as bytes; the
 * caller hashes these and passes the digest back to be spelled as a name, which finally gets a
 * kernel namespace prefix. No state is kept. The comparisons here fold ASCII letters only, so
 * locale does not affect them.
 */
#include "support/guard_name.h"

namespace ZARoz {
namespace {

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

constexpr std::u16string_view kLsaShort = u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Lsa";
constexpr std::u16string_view kLsaLong = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Lsa";
constexpr std::u16string_view kSessionManagerShort = u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr std::u16string_view kSessionManagerLong =
    u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";

}  // namespace

ncstring CanonicalGuardValueName(std::u16string_view valueName, LowerCaseFunction lower) {
  for (std::u16string_view known :
       {std::u16string_view(u"Authentication Packages"), std::u16string_view(u"PendingFileRenameOperations")}) {
    if (EqualsIgnoringAsciiCase(valueName, known)) return ncstring(known);
  }
  return lower(valueName);
}

ncstring CanonicalGuardKeyPath(std::u16string_view keyPath, LowerCaseFunction lower) {
  // Only the two whole paths match, in either root spelling. A subkey of Lsa differs in length and
  // falls through to the lower-casing below.
  if (EqualsIgnoringAsciiCase(keyPath, kLsaShort) || EqualsIgnoringAsciiCase(keyPath, kLsaLong)) {
    return ncstring(kLsaShort);
  }
  if (EqualsIgnoringAsciiCase(keyPath, kSessionManagerShort) || EqualsIgnoringAsciiCase(keyPath, kSessionManagerLong)) {
    return ncstring(kSessionManagerShort);
  }
  ncstring path(keyPath);
  // The root must be a complete component: HKLM\Software has its backslash at index 4 and is
  // expanded before lower-casing, while HKLMX\Software is just lower-cased.
  if (keyPath.size() == 4 || (keyPath.size() > 4 && keyPath[4] == u'\\')) {
    if (StartsWithIgnoringAsciiCase(keyPath, u"HKLM")) {
      path = ncstring(u"HKEY_LOCAL_MACHINE") + keyPath.substr(4);
    } else if (StartsWithIgnoringAsciiCase(keyPath, u"HKCU")) {
      path = ncstring(u"HKEY_CURRENT_USER") + keyPath.substr(4);
    }
  }
  return lower(path.view());
}

datavect<std::uint8_t> GuardDigestInput(std::u16string_view keyPath, std::u16string_view valueName) {
  datavect<std::uint8_t> bytes((keyPath.size() + valueName.size()) * 2);
  std::size_t at = 0;
  for (std::u16string_view part : {keyPath, valueName}) {
    for (char16_t unit : part) {
      // The low byte goes first whatever the machine's byte order, so u'A' (0x0041) gives 41 00.
      // Another layout would change the digest, and with it the name processes share.
      bytes[at++] = static_cast<std::uint8_t>(unit & 0xFF);
      bytes[at++] = static_cast<std::uint8_t>(unit >> 8);
    }
  }
  return bytes;
}

ncstring GuardNameFromDigest(const std::uint8_t (&digest)[kSha1DigestSize]) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  ncstring name(kGuardNamePrefix);
  name.reserve(kGuardNameLength);
  for (std::uint8_t byte : digest) {
    // A byte 0x3F appends 3 and then F; 20 bytes add 40 digits to the 35 characters of the prefix.
    name += kDigits[byte >> 4];
    name += kDigits[byte & 0x0F];
  }
  return name;
}

ncstring GuardMutexName(std::u16string_view keyPath, std::u16string_view guardName) {
  const bool currentUser =
      StartsWithIgnoringAsciiCase(keyPath, u"HKCU\\") || StartsWithIgnoringAsciiCase(keyPath, u"HKEY_CURRENT_USER\\");
  // Local names are visible within one session, Global names across sessions.
  ncstring name(currentUser ? u"Local\\" : u"Global\\");
  name += guardName;
  return name;
}

}  // namespace ZARoz
