#pragma once

// Folders a standard user can change: the user profiles and the temporary folder. A path in one of
// them can be replaced by a link (a junction) at any time, so that what a program with more rights
// than that user later does by the path's name (a deletion at the next restart, which runs as the
// system) reaches whatever the link names. Pure text: the folders come from the system elsewhere.

#include <span>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

// Whether the path is the folder or lies below it. Both are compared in conventional form (without
// "\\?\"), without regard to case, with forward slashes read as backslashes; a trailing backslash
// of the folder does not count. An empty folder contains nothing.
bool IsSameOrBelow(std::u16string_view path, std::u16string_view folder);

// Whether the path lies in one of the folders.
bool LiesInAnyFolder(std::u16string_view path, std::span<const ncstring> folders);

}  // namespace kesto
