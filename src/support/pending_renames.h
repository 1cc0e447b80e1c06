#pragma once

// The list of pending file renames that Windows carries out at its next start: pairs of a source
// ("\??\" + full path) and a target; an empty target deletes the source. Pure list logic; paths
// are compared as Windows compares them (ordinal, case ignored).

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

// Removes every pending deletion of the path from the list in one pass: each pair whose target is
// empty and whose source (without a leading "\??\") equals the path (without a leading "\\?\").
// Renames (non-empty targets), deletions of other paths and a last entry without a partner stay,
// in their order. Returns whether anything was removed.
bool RemovePendingDeletions(ncvector<ncstring>& list, std::u16string_view path);

}  // namespace ZARoz
