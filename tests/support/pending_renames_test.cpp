/*
 * Checks that pending deletions of one path can be taken out of a rename list and put back. The
 * list is flat: entries come in pairs of source and target, and an empty target marks a deletion.
 * Removal reports each pair it takes out in a record with its index, and restoring consumes those
 * records. Several removals from one list must be undone newest first, because each index refers
 * to the list as it stood at that removal.
 */
#include "support/pending_renames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_printers.h"

namespace ZARoz {
namespace {

ncvector<ncstring> ListOf(const std::vector<std::u16string>& entries) {
  ncvector<ncstring> list;
  for (const auto& e : entries) list.emplace_back(std::u16string_view(e));
  return list;
}

std::vector<std::u16string> EntriesOf(const ncvector<ncstring>& list) {
  std::vector<std::u16string> entries;
  list.ForEach([&](const ncstring& e) { entries.emplace_back(e.view()); });
  return entries;
}

struct CancelCase {
  const char* name;
  std::vector<std::u16string> before;
  std::u16string_view path;
  // The number of entries taken out is even, because pairs leave as a whole. A last entry without
  // a partner is therefore kept even if it names the path.
  std::vector<std::u16string> after;  // equal to before when nothing is removed
};

class PendingDeletions : public ::testing::TestWithParam<CancelCase> {};

// Each row makes a round trip: remove, compare, restore, compare with the start. Restoring must
// report a change in just those rows where the removal did.
TEST_P(PendingDeletions, AreRemovedForThePathOnly) {
  const CancelCase& c = GetParam();
  ncvector<ncstring> list = ListOf(c.before);
  std::vector<RemovedPendingDeletion> removed;
  const bool changed = RemovePendingDeletions(list, c.path, &removed);
  EXPECT_EQ(EntriesOf(list), c.after);
  EXPECT_EQ(changed, c.after != c.before);
  // One record stands for a source and its target, hence half the difference in entries:
  // AdjacentMatchesInOnePass goes from 6 to 2 entries and yields 2 records.
  EXPECT_EQ(removed.size(), (c.before.size() - c.after.size()) / 2);

  // What was taken out goes back where it stood: the list is again as it was.
  EXPECT_EQ(RestorePendingDeletions(list, removed), changed);
  EXPECT_EQ(EntriesOf(list), c.before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PendingDeletions,
    ::testing::ValuesIn(std::vector<CancelCase>{
        {"CaseIgnoredRenameKept",
         {u"\\??\\D:\\A\\x", u"", u"\\??\\D:\\B\\y", u"D:\\B\\z"},
         u"D:\\A\\X",
         {u"\\??\\D:\\B\\y", u"D:\\B\\z"}},
        {"EmptyList", {}, u"D:\\A\\x", {}},
        {"CaseIgnoredBeyondAscii", {u"\\??\\D:\\\u00C4rger", u""}, u"d:\\\u00E4RGER", {}},
        {"OnlyPairRemoved", {u"\\??\\D:\\A\\x", u""}, u"D:\\A\\x", {}},
        {"AdjacentMatchesInOnePass",
         {u"\\??\\D:\\A\\x", u"", u"\\??\\d:\\a\\x", u"", u"\\??\\D:\\C", u""},
         u"D:\\A\\x",
         {u"\\??\\D:\\C", u""}},
        {"MatchesApartKeepOrder",
         {u"\\??\\D:\\1", u"", u"\\??\\D:\\A\\x", u"", u"\\??\\D:\\2", u"", u"\\??\\D:\\A\\x", u"", u"\\??\\D:\\3",
          u""},
         u"D:\\A\\x",
         {u"\\??\\D:\\1", u"", u"\\??\\D:\\2", u"", u"\\??\\D:\\3", u""}},
        {"OtherPathKept", {u"\\??\\D:\\A\\y", u""}, u"D:\\A\\x", {u"\\??\\D:\\A\\y", u""}},
        {"RenameOfThePathKept", {u"\\??\\D:\\A\\x", u"D:\\A\\new"}, u"D:\\A\\x", {u"\\??\\D:\\A\\x", u"D:\\A\\new"}},
        {"SourceWithoutPrefixMatches", {u"D:\\A\\x", u""}, u"D:\\A\\x", {}},
        {"ExtendedPathComparedWithoutPrefix", {u"\\??\\D:\\A\\x", u""}, u"\\\\?\\D:\\A\\x", {}},
        {"PrefixMustBeExact", {u"\\?\\D:\\A\\x", u""}, u"D:\\A\\x", {u"\\?\\D:\\A\\x", u""}},
        {"PrefixOfThePathIsNoMatch", {u"\\??\\D:\\A\\x", u""}, u"D:\\A", {u"\\??\\D:\\A\\x", u""}},
        {"OddLastEntryNeverExamined", {u"\\??\\D:\\A\\x", u"", u"\\??\\D:\\A\\x"}, u"D:\\A\\x", {u"\\??\\D:\\A\\x"}},
        {"OddListWithoutMatch", {u"\\??\\D:\\A\\x"}, u"D:\\A\\x", {u"\\??\\D:\\A\\x"}},
        // A target entry that names the path is a target, not a source.
        {"PairsStayAligned",
         {u"\\??\\D:\\B", u"D:\\A\\x", u"\\??\\D:\\A\\x", u""},
         u"D:\\A\\x",
         {u"\\??\\D:\\B", u"D:\\A\\x"}},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// Two cancels undone newest first give back the list of before both, order included.
TEST(RestorePendingDeletions, TwoCancelsUndoneNewestFirst) {
  // The directory is listed twice, at entries 0 and 6, around another path and a file below that
  // directory. The file's pair starts at entry 4 here.
  const std::vector<std::u16string> before = {u"\\??\\D:\\Dir", u"", u"\\??\\D:\\Other", u"",
                                              u"\\??\\D:\\Dir\\f.dll", u"", u"\\??\\D:\\Dir", u""};
  ncvector<ncstring> list = ListOf(before);
  std::vector<RemovedPendingDeletion> directory;
  std::vector<RemovedPendingDeletion> file;
  // Matching the directory must not take the file below it. Afterwards the file's pair starts at
  // entry 2, and that is the place its own removal works from.
  ASSERT_TRUE(RemovePendingDeletions(list, u"D:\\Dir", &directory));
  ASSERT_TRUE(RemovePendingDeletions(list, u"D:\\Dir\\f.dll", &file));
  EXPECT_EQ(EntriesOf(list), (std::vector<std::u16string>{u"\\??\\D:\\Other", u""}));
  // The file goes back first, while the list still lacks the directory pairs. In the other order
  // its position would be applied to a list that has already grown, and the pairs would come out
  // in a different sequence.
  RestorePendingDeletions(list, file);
  RestorePendingDeletions(list, directory);
  EXPECT_EQ(EntriesOf(list), before);
}

// When others changed the list meanwhile, a pair whose place is gone goes after the whole pairs
// (before a last entry without a partner): sources and targets stay paired.
TEST(RestorePendingDeletions, ShortenedListKeepsPairsAligned) {
  ncvector<ncstring> list = ListOf({u"\\??\\D:\\1", u"", u"\\??\\D:\\x", u"", u"\\??\\D:\\2", u""});
  std::vector<RemovedPendingDeletion> removed;
  ASSERT_TRUE(RemovePendingDeletions(list, u"D:\\x", &removed));
  ASSERT_EQ(removed.size(), 1u);
  // The index counts entries, not pairs: one whole pair stands before the removed one, which gives
  // 2.
  EXPECT_EQ(removed[0].index, 2u);

  // Index 2 lies past this one-entry list. It holds no whole pair, so the restored pair goes in at
  // 0 and the lone entry stays last. Put after it, the lone entry would become the source for the
  // restored path.
  ncvector<ncstring> shortened = ListOf({u"\\??\\D:\\dangling"});
  EXPECT_TRUE(RestorePendingDeletions(shortened, removed));
  EXPECT_EQ(EntriesOf(shortened), (std::vector<std::u16string>{u"\\??\\D:\\x", u"", u"\\??\\D:\\dangling"}));

  ncvector<ncstring> nothing;
  // With no records there is nothing to put back, so the list stays empty and the result says that
  // nothing changed.
  EXPECT_FALSE(RestorePendingDeletions(nothing, std::vector<RemovedPendingDeletion>{}));
  EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace ZARoz
