#include "support/pending_renames.h"

#include <utility>
#include <vector>

#include "support/ordinal_compare.h"

namespace ZARoz {
namespace {

std::u16string_view WithoutPrefix(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix ? text.substr(prefix.size()) : text;
}

}  // namespace

bool RemovePendingDeletions(ncvector<ncstring>& list, std::u16string_view path) {
  const std::u16string_view wanted = WithoutPrefix(path, kExtendedPathPrefix);
  const std::size_t count = list.size();
  // Pairs start at even indices; removing whole pairs keeps it so for the pairs after them.
  std::vector<bool> removed(count / 2, false);
  bool changed = false;
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    if (list[i + 1].empty() &&
        kesto::EqualsOrdinalIgnoreCase(WithoutPrefix(list[i].view(), kPendingSourcePrefix), wanted)) {
      removed[i / 2] = true;
      changed = true;
    }
  }
  if (!changed) return false;

  ncvector<ncstring> kept;
  for (std::size_t i = 0; i < count; ++i) {
    if (i / 2 < removed.size() && removed[i / 2]) continue;
    kept.emplace_back(std::move(list[i]));
  }
  list = std::move(kept);
  return true;
}

}  // namespace ZARoz
