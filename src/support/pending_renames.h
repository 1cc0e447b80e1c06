#pragma once

// The list of pending file renames that Windows carries out at its next start: pairs of a source
// ("\??\" + full path) and a target; an empty target deletes the source. Pure list logic; the
// comparison of paths is the system's and is passed in.

#include <string_view>

#include "support/nc_string.h"
#include "support/ncvector.h"

namespace ZARoz {

using kesto::ncstring;
using kesto::ncvector;

// The prefix Windows writes before each source.
inline constexpr std::u16string_view kPendingSourcePrefix = u"\\??\\";
// The extended-length prefix a path to cancel may carry.
inline constexpr std::u16string_view kExtendedPathPrefix = u"\\\\?\\";

// Whether two paths name the same file (ordinal comparison with case ignored on Windows).
using PathEqualsFunction = bool (*)(std::u16string_view a, std::u16string_view b);

// Removes every pending deletion of the path from the list in one pass: each pair whose target is
// empty and whose source (without a leading "\??\") equals the path (without a leading "\\?\").
// Renames (non-empty targets), deletions of other paths and a last entry without a partner stay,
// in their order. Returns whether anything was removed.
bool RemovePendingDeletions(ncvector<ncstring>& list, std::u16string_view path, PathEqualsFunction equals);

}  // namespace ZARoz
