#pragma once

// The text rules for Windows paths: roots, the conventional and extended-length ("\\?\") forms,
// reserved device names, joining and splitting. Pure text: nothing here looks at the file system.
// The separator is the backslash; GetPathRoot may be asked to count the forward slash too.

#include <string_view>
#include <utility>

#include "support/nc_string.h"

namespace kesto {

// The root of the path as a part of it, empty when it has none:
//   X:\...                       -> "X:\"
//   \\?\X:\...                   -> "\\?\X:\"
//   \\?\UNC\server\share\...     -> "\\?\UNC\server\share"
//   \\server\share\...           -> "\\server\share"   (also \\?\Volume{...} and \\.\pipe)
std::u16string_view GetPathRoot(std::u16string_view path, bool acceptForwardSlash);

// Results of the conversions.
inline constexpr int kPathConverted = 0;
inline constexpr int kPathConvertedDriveRoot = 1;  // ToExtendedLength: a bare drive root
inline constexpr int kPathUnchanged = 2;           // ToExtendedLength: the mode asked for no change
inline constexpr int kPathNotConvertible = 3;
inline constexpr int kPathNoMemory = 4;  // FromExtendedLength: the output could not be allocated

// "\\?\X:..." -> "X:...", "\\?\UNC\server\..." -> "\\server\...". With a null output it only
// answers whether the path is convertible.
int FromExtendedLength(std::u16string_view path, ncstring* conventional);
bool IsExtendedLength(std::u16string_view path);

// Modes of ToExtendedLength.
inline constexpr int kExtendAlways = 1;
inline constexpr int kExtendWhenReserved = 2;
inline constexpr int kExtendWhenLongOrReserved = 3;  // longer than 247 characters, or reserved

// "X:\..." -> "\\?\X:\...", "\\server\share..." -> "\\?\UNC\server\share...". Paths without a
// root, paths already beginning with "\\?\" and device paths ("\\.\") are not convertible (the
// output is untouched).
int ToExtendedLength(std::u16string_view path, int mode, ncstring& extended);
// The converted path, or the path itself when the conversion does not apply.
ncstring ToExtendedForm(int mode, std::u16string_view path);
ncstring ToConventionalForm(std::u16string_view path);

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$ (with an extension or trailing blanks), and
// any name ending in a space or a dot.
bool IsReservedName(std::u16string_view component);
// Whether a component after the path's root is reserved.
bool HasReservedComponent(std::u16string_view path);
// Begins with exactly "\\.\".
bool IsDevicePath(std::u16string_view path);

// a and b with exactly one backslash between them when both are non-empty.
ncstring JoinPath(std::u16string_view a, std::u16string_view b);

struct ParentAndName {
  ncstring parent;
  ncstring name;
};

// The parent (trailing backslashes removed) and the last component.
ParentAndName SplitPath(std::u16string_view path);
// SplitPath keeping roots whole: D:\a -> (D:\, a); D:\ -> (D:\, ""); \\srv\share -> itself, "".
ParentAndName SplitParent(std::u16string_view path);

}  // namespace kesto
