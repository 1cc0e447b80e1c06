#pragma once

// The installation directory as the user typed it into the dialog: characters that no Windows
// path may hold are replaced by "_" before the directory is checked.

#include <cstddef>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

// Replaces every invalid character of the directory by "_" and returns how many were replaced.
// Invalid: the control characters U+0000-U+001F, the double quote, "*", "/", "<", ">", "?" and
// "|"; and a colon, except the drive colon of a rooted directory such as "C:\..." (second
// character, after an ASCII letter, before a backslash, in a text longer than two characters).
std::size_t ReplaceInvalidDirChars(ncstring& directory, bool rooted);

// Whether the directory has an absolute root: a drive root ("C:\") or a UNC root.
bool HasAbsoluteRoot(std::u16string_view directory);

// Whether the directory can be installed into as it stands: it begins with a drive root ("C:\")
// or a network share ("\\server\share"). Anything else would be read against some current
// folder (the elevated installer's), or names a device or a volume.
bool IsAbsoluteInstallDir(std::u16string_view directory);

inline constexpr std::u16string_view kRelativeDirMessage =
    u"The installation directory must be a full path that begins with a drive (\"C:\\...\") or a network share "
    u"(\"\\\\server\\share\\...\").";

}  // namespace kesto
