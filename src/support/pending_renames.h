#pragma once

// The list of pending file renames that Windows carries out at its next start: pairs of a source
// ("\??\" + full path) and a target; an empty target deletes the source. Pure list logic; paths
// are compared as Windows compares them (ordinal, case ignored).

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "support/nc_string.h"
#include "support/ncvector.h"

namespace ZARoz {

using kesto::ncstring;
using kesto::ncvector;

// The prefix Windows writes before each source.
inline constexpr std::u16string_view kPendingSourcePrefix = u"\\??\\";
// The extended-length prefix a path to cancel may carry.
inline constexpr std::u16string_view kExtendedPathPrefix = u"\\\\?\\";

// A pending deletion taken out of the list: its source exactly as it was written, and the index
// of its pair in the list as it stood before the removal.
struct RemovedPendingDeletion {
  std::size_t index = 0;
  ncstring source;
};

// Removes every pending deletion of the path from the list in one pass: each pair whose target is
// empty and whose source (without a leading "\??\") equals the path (without a leading "\\?\").
// Renames (non-empty targets), deletions of other paths and a last entry without a partner stay,
// in their order. Returns whether anything was removed; when `removed` is given, it receives the
// removed pairs in list order (replacing what it held).
bool RemovePendingDeletions(ncvector<ncstring>& list, std::u16string_view path,
                            std::vector<RemovedPendingDeletion>* removed = nullptr);

// Puts pairs that one RemovePendingDeletions took out back where they stood, so that the list is
// again what it was when nothing else changed it meanwhile. When it did change, an index beyond
// the list's whole pairs puts the pair after them (before a last entry without a partner), so the
// pairs stay aligned. Returns whether anything was inserted.
bool RestorePendingDeletions(ncvector<ncstring>& list, std::span<const RemovedPendingDeletion> removed);

}  // namespace ZARoz
