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
  std::vector<std::u16string> after;  // equal to before when nothing is removed
};

class PendingDeletions : public ::testing::TestWithParam<CancelCase> {};

TEST_P(PendingDeletions, AreRemovedForThePathOnly) {
  const CancelCase& c = GetParam();
  ncvector<ncstring> list = ListOf(c.before);
  const bool changed = RemovePendingDeletions(list, c.path);
  EXPECT_EQ(EntriesOf(list), c.after);
  EXPECT_EQ(changed, c.after != c.before);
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

}  // namespace
}  // namespace ZARoz
