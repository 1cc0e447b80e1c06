#include "support/pending_renames.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "support/ordinal_compare.h"

namespace ZARoz {
namespace {

std::u16string_view WithoutPrefix(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix ? text.substr(prefix.size()) : text;
}

}  // namespace

bool RemovePendingDeletions(ncvector<ncstring>& list, std::u16string_view path,
                            std::vector<RemovedPendingDeletion>* removedPairs) {
  if (removedPairs != nullptr) removedPairs->clear();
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

  std::vector<RemovedPendingDeletion> taken;
  ncvector<ncstring> kept;
  for (std::size_t i = 0; i < count; ++i) {
    if (i / 2 < removed.size() && removed[i / 2]) {
      if (i % 2 == 0) taken.push_back(RemovedPendingDeletion{i, std::move(list[i])});
      continue;
    }
    kept.emplace_back(std::move(list[i]));
  }
  list = std::move(kept);
  if (removedPairs != nullptr) *removedPairs = std::move(taken);
  return true;
}

bool RestorePendingDeletions(ncvector<ncstring>& list, std::span<const RemovedPendingDeletion> removed) {
  if (removed.empty()) return false;
  // Ascending indices: each pair goes back in front of what followed it, the pairs before it
  // being in place already.
  std::vector<const RemovedPendingDeletion*> order;
  for (const RemovedPendingDeletion& pair : removed) order.push_back(&pair);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->index < b->index; });

  ncvector<ncstring> restored;
  std::size_t next = 0;  // the next entry of the list to take over
  const std::size_t wholePairs = list.size() - list.size() % 2;
  for (const RemovedPendingDeletion* pair : order) {
    // Where the pair goes in the new list; never past the list's whole pairs.
    const std::size_t at = std::min(pair->index, restored.size() + (wholePairs - next));
    while (restored.size() < at) restored.emplace_back(std::move(list[next++]));
    restored.emplace_back(pair->source);
    restored.emplace_back();
  }
  while (next < list.size()) restored.emplace_back(std::move(list[next++]));
  list = std::move(restored);
  return true;
}

}  // namespace ZARoz
