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

}  // namespace kesto
