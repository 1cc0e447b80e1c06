/*
 * Checks path and directory helpers against a real scratch directory, and the comparison of names
 * without regard to case. CPathMakeAbs records a failure for the caller to ask for, while
 * IsDirectoryEmpty raises and has a variant that does not. CompareOrdinalIgnoreCase returns -1, 0
 * or 1. The inner comparison returns the system's CSTR_ values, with 0 for failure, and is run in
 * both of its modes so that they are held to the same results.
 */
#include "support/file_system_win.h"

#include <gtest/gtest.h>

#include <string>

#include "common/sandbox_win.h"
#include "common/text_printers.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

using testing::ScratchDir;

TEST(CPathMakeAbs, MakesPathsAbsoluteOrLeavesThem) {
  ScratchDir dir;
  // Relative paths are resolved against the process's current directory, so the expected results
  // depend on this call.
  ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
  ncstring absolute(u"before");
  // "sub" does not exist and need not: "sub\.." is folded as text, without a look at the disk.
  ZARoz::CPathMakeAbs made(absolute, u"sub\\..\\file.txt");
  EXPECT_TRUE(made.Succeeded());
  EXPECT_EQ(absolute, dir.Join16(L"file.txt"));

  // A long result is made in a buffer of its own size.
  const std::u16string longName(300, u'n');
  ZARoz::CPathMakeAbs longMade(absolute, longName);
  EXPECT_TRUE(longMade.Succeeded());
  EXPECT_EQ(absolute, dir.Join16(std::wstring(300, L'n')));

  ncstring unchanged(u"before");
  SetLastError(0);  // a failure that sets no error is still a failure
  ZARoz::CPathMakeAbs failed(unchanged, u"");
  EXPECT_TRUE(failed.Failed());
  EXPECT_EQ(failed.CallName(), u"GetFullPathNameW()");
  EXPECT_EQ(unchanged, u"before");
  // Leaves the scratch directory before it goes out of scope, because Windows does not remove a
  // directory that is a process's current one.
  SetCurrentDirectoryW(L"C:\\");
}

TEST(FileTests, ExistenceAndDirectories) {
  ScratchDir dir;
  ASSERT_TRUE(testing::WriteTestFile(dir.Join(L"file"), "x"));
  EXPECT_TRUE(FileExists(dir.Path16()));
  EXPECT_TRUE(IsDirectory(dir.Path16()));
  EXPECT_TRUE(FileExists(dir.Join16(L"file")));
  EXPECT_FALSE(IsDirectory(dir.Join16(L"file")));
  EXPECT_FALSE(FileExists(dir.Join16(L"missing")));
  EXPECT_FALSE(IsDirectory(dir.Join16(L"missing")));
}

TEST(IsDirectoryEmpty, EntriesOtherThanDotsCount) {
  ScratchDir dir;
  EXPECT_TRUE(IsDirectoryEmpty(dir.Path16()));
  EXPECT_TRUE(IsDirectoryEmpty(dir.Path16() + u"\\"));  // one backslash before the pattern
  ASSERT_TRUE(CreateDirectoryW(dir.Join(L"sub").c_str(), nullptr));
  EXPECT_FALSE(IsDirectoryEmpty(dir.Path16()));
  // Only the directory's own entries count: "sub" is empty although its parent is not.
  EXPECT_TRUE(IsDirectoryEmpty(dir.Join16(L"sub")));

  ASSERT_TRUE(testing::WriteTestFile(dir.Join(L"file"), ""));
  try {
    IsDirectoryEmpty(dir.Join16(L"file"));
    FAIL();
  } catch (const WStrException& e) {
    EXPECT_EQ(e.Description(), u"The provided path is not a directory.");
  }
  // The variant that does not raise answers true for a path it cannot list. True therefore does
  // not prove that an empty directory exists; a caller that needs this must check it separately.
  EXPECT_TRUE(IsDirectoryEmptyNoThrow(dir.Join16(L"file")));
  EXPECT_TRUE(IsDirectoryEmptyNoThrow(dir.Join16(L"missing")));
  EXPECT_FALSE(IsDirectoryEmptyNoThrow(dir.Path16()));
}

TEST(CompareOrdinalIgnoreCase, Table) {
  struct Case {
    std::u16string_view a, b;
    int result;
  };
  // Where one text is the beginning of the other, the shorter one is less, so a trailing backslash
  // makes two paths different.
  const Case cases[] = {
      {u"D:\\Dir", u"d:\\dir", 0},
      {u"D:\\Dir", u"D:\\Dir\\", -1},
      {u"D:\\Dir\\", u"D:\\Dir", 1},
      {u"", u"", 0},
      {u"", u"a", -1},
      {u"abc", u"ABD", -1},
      {u"b", u"A", 1},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0},  // case is folded beyond ASCII
      {u"\u00e9", u"f", 1},                     // ordinal: code units, not a language's order
      {std::u16string_view(u"a\0b", 3), std::u16string_view(u"A\0B", 3), 0},  // lengths, not terminators
      {std::u16string_view(u"a\0b", 3), std::u16string_view(u"a\0c", 3), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareOrdinalIgnoreCase(c.a, c.b), c.result) << ToUtf8ForTest(c.a) << " / " << ToUtf8ForTest(c.b);
    // Both inner comparisons agree.
    const int expected = c.result < 0 ? CSTR_LESS_THAN : (c.result > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL);
    for (bool ordinal : {true, false}) {
      EXPECT_EQ(CompareOrdinalPieceIgnoreCase(c.a.data(), static_cast<int>(c.a.size()), c.b.data(),
                                              static_cast<int>(c.b.size()), ordinal),
                expected)
          << ToUtf8ForTest(c.a) << " / " << ToUtf8ForTest(c.b) << " ordinal " << ordinal;
    }
  }
}

TEST(CompareOrdinalIgnoreCase, InnerComparisonEdges) {
  // Null-terminated lengths, and the checks of the arguments.
  for (bool ordinal : {true, false}) {
    EXPECT_EQ(CompareOrdinalPieceIgnoreCase(u"Abc", -1, u"aBC", -1, ordinal), CSTR_EQUAL);
    EXPECT_EQ(CompareOrdinalPieceIgnoreCase(u"Ab", -1, u"aBC", -1, ordinal), CSTR_LESS_THAN);
    SetLastError(0);
    // 0 means failure here, not equality, which is CSTR_EQUAL. A null pointer is refused even with
    // length 0.
    EXPECT_EQ(CompareOrdinalPieceIgnoreCase(nullptr, 0, u"a", 1, ordinal), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Of the negative lengths tried, -1 means null-terminated and -2 is refused.
    EXPECT_EQ(CompareOrdinalPieceIgnoreCase(u"a", -2, u"a", 1, ordinal), 0);
  }
  // Strings longer than one piece of the system comparison.
  std::u16string a(70000, u'x');
  std::u16string b(70000, u'X');
  EXPECT_EQ(CompareOrdinalPieceIgnoreCase(a.data(), 70000, b.data(), 70000, false), CSTR_EQUAL);
  // The only difference is now in the last character, so a comparison that stopped after its first
  // piece would still report equality.
  b[69999] = u'y';
  EXPECT_EQ(CompareOrdinalPieceIgnoreCase(a.data(), 70000, b.data(), 70000, false), CSTR_LESS_THAN);
  EXPECT_EQ(CompareOrdinalIgnoreCase(a, b), -1);
}

}  // namespace
}  // namespace kesto
