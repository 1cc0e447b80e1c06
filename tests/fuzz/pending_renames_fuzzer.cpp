// libFuzzer target: the edits of the pending-rename list (support/pending_renames). The input is a
// list of entries (sources with or without "\??\", targets mostly empty), a path to cancel (with
// or without "\\?\") and how much of the list changes between the removal and the restoring.
// Oracles:
//   - RemovePendingDeletions removes exactly the pairs the fuzzer's own reading names (a whole
//     pair at an even index, empty target, source equal to the path without regard to ASCII case,
//     both prefixes taken off), keeps every other entry in its order, and reports the removed
//     pairs with their sources and indices;
//   - RestorePendingDeletions on the unchanged list gives the original list back;
//   - on a list cut short meanwhile, it keeps the remaining entries in order and puts every pair
//     back at an even index, so that pairs stay aligned.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/string_lists.h"
#include "support/pending_renames.h"

namespace {

using namespace ZARoz;
using kesto::fuzz::Entries;
using kesto::fuzz::Finding;
using kesto::fuzz::List;

std::u16string Piece(kesto::fuzz::FuzzInput& in) {
  static constexpr std::u16string_view kPieces[] = {u"C:\\", u"c:\\", u"a", u"A", u"\\", u"x.tmp", u"X.TMP", u"\x00E9"};
  std::u16string text;
  const std::size_t count = in.Below(4);
  for (std::size_t i = 0; i < count; ++i) text += kPieces[in.Below(std::size(kPieces))];
  return text;
}

std::u16string Folded(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

std::u16string_view Without(std::u16string_view text, std::u16string_view prefix) {
  return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kesto::fuzz::FuzzInput in(data, size);
  const std::u16string path = (in.Flag() ? std::u16string(kExtendedPathPrefix) : std::u16string()) + Piece(in);
  std::vector<std::u16string> original;
  const std::size_t count = in.Below(12);
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      original.push_back((in.Flag() ? std::u16string(kPendingSourcePrefix) : std::u16string()) + Piece(in));
    } else {
      original.push_back(in.Below(4) == 0 ? Piece(in) : std::u16string());
    }
  }
  const std::size_t keepAfterChange = in.Below(16);

  // The fuzzer's reading of what goes.
  std::vector<std::u16string> kept;
  std::vector<RemovedPendingDeletion> expectedRemoved;
  const std::u16string wanted = Folded(Without(path, kExtendedPathPrefix));
  for (std::size_t i = 0; i < original.size(); ++i) {
    const bool pair = i % 2 == 0 && i + 1 < original.size();
    if (pair && original[i + 1].empty() && Folded(Without(original[i], kPendingSourcePrefix)) == wanted) {
      expectedRemoved.push_back(RemovedPendingDeletion{i, kesto::ncstring(original[i])});
      ++i;
      continue;
    }
    kept.push_back(original[i]);
  }

  ncvector<ncstring> list = List(original);
  std::vector<RemovedPendingDeletion> removed{RemovedPendingDeletion{99, kesto::ncstring(u"stale")}};
  const bool changed = RemovePendingDeletions(list, path, &removed);
  if (changed != !expectedRemoved.empty()) Finding("RemovePendingDeletions answers wrongly whether it removed");
  if (!changed && !removed.empty()) Finding("the removed pairs are not cleared when nothing is removed");
  if (Entries(list) != (changed ? kept : original)) Finding("the list after the removal is not the rest in order");
  if (changed) {
    if (removed.size() != expectedRemoved.size()) Finding("another number of pairs was removed");
    for (std::size_t i = 0; i < removed.size(); ++i) {
      if (removed[i].index != expectedRemoved[i].index || removed[i].source.view() != expectedRemoved[i].source.view()) {
        Finding("a removed pair is reported with another index or source");
      }
    }
  }

  // Put back into the unchanged list: the original again.
  {
    ncvector<ncstring> again = List(Entries(list));
    RestorePendingDeletions(again, removed);
    if (changed && Entries(again) != original) Finding("restoring does not give the original list back");
  }

  // Put back into a list cut short meanwhile: the rest in order, every pair at an even index.
  if (changed) {
    std::vector<std::u16string> cut = Entries(list);
    if (keepAfterChange < cut.size()) cut.resize(keepAfterChange);
    ncvector<ncstring> shorter = List(cut);
    RestorePendingDeletions(shorter, removed);
    const std::vector<std::u16string> restored = Entries(shorter);
    if (restored.size() != cut.size() + 2 * removed.size()) Finding("restoring a changed list lost or added entries");
    std::vector<std::u16string> others;
    std::size_t next = 0;  // the next removed pair to meet
    for (std::size_t i = 0; i < restored.size(); ++i) {
      // Matching the removed pairs greedily is sound: the rest holds no whole pair at an even
      // index that names the path with an empty target (it would have been removed).
      if (next < removed.size() && i % 2 == 0 && i + 1 < restored.size() &&
          restored[i] == removed[next].source.view() && restored[i + 1].empty()) {
        ++next;
        ++i;
        continue;
      }
      others.push_back(restored[i]);
    }
    if (next != removed.size()) Finding("a restored pair is not at an even index");
    if (others != cut) Finding("restoring a changed list reordered the rest");
  }
  return 0;
}
