#pragma once

// The names that serialise changes of one registry value between processes: the guard name (a
// fixed prefix and the SHA-1 digest of the key path and value name), the canonical forms those two
// are hashed in on Windows before 6.0, and the name of the guard mutex. Pure text; the digest and
// the lower-casing are the system's and are passed in.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/datavect.h"
#include "support/nc_string.h"

namespace ZARoz {

using kesto::datavect;
using kesto::ncstring;

inline constexpr std::u16string_view kGuardNamePrefix = u"Halvern-ZARoz-CRegSafeModify-Guard-";
inline constexpr std::size_t kSha1DigestSize = 20;
// The prefix and 40 hexadecimal digits.
inline constexpr std::size_t kGuardNameLength = 75;

// Lower-cases a text as the system does (CharLowerW on Windows).
using LowerCaseFunction = ncstring (*)(std::u16string_view text);

// The value name as it is hashed on Windows before 6.0: "Authentication Packages" and
// "PendingFileRenameOperations" (ASCII letters compared without case) in exactly that spelling,
// any other name lower-cased.
ncstring CanonicalGuardValueName(std::u16string_view valueName, LowerCaseFunction lower);

// The key path as it is hashed on Windows before 6.0: the Lsa and Session Manager keys under
// either spelling of the machine root become their short "HKLM\..." form; any other path has a
// leading "HKLM" or "HKCU" root spelled out (when the root is the whole path or is followed by a
// backslash) and is lower-cased.
ncstring CanonicalGuardKeyPath(std::u16string_view keyPath, LowerCaseFunction lower);

// The bytes that are hashed: the key path and then the value name, both UTF-16LE, without
// separator or terminators.
datavect<std::uint8_t> GuardDigestInput(std::u16string_view keyPath, std::u16string_view valueName);

// The prefix followed by the digest in upper-case hexadecimal, high nibble first.
ncstring GuardNameFromDigest(const std::uint8_t (&digest)[kSha1DigestSize]);

// "Local\" + guard name for a key under the current user ("HKCU\" or "HKEY_CURRENT_USER\", ASCII
// letters compared without case), otherwise "Global\" + guard name.
ncstring GuardMutexName(std::u16string_view keyPath, std::u16string_view guardName);

}  // namespace ZARoz
