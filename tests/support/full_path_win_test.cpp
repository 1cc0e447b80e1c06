#include "support/full_path_win.h"

#include <gtest/gtest.h>

#include "common/sandbox_win.h"
#include "common/text_printers.h"

namespace kesto {
namespace {

TEST(FullPathOfTheProcess, ResolvesAgainstTheCurrentDirectory) {
  testing::ScratchDir dir;
  ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
  const std::u16string current = dir.Path16();
  EXPECT_EQ(ComputeFullPath(u"x\\.\\y\\..\\z", 0), current + u"\\x\\z");
  EXPECT_EQ(FullPath(u"\\a"), current.substr(0, 2) + u"\\a");
  EXPECT_EQ(ComputeFullPath(current.substr(0, 2) + u"rel", 0), current + u"\\rel");
  // Unlike the system's own computation, trailing dots and blanks are text like any other.
  EXPECT_EQ(FullPath(u"name. "), current + u"\\name. ");
  SetCurrentDirectoryW(L"C:\\");
}

TEST(TryMakeAbsolutePath, UsesTheCurrentDirectory) {
  wchar_t current[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
  ASSERT_GT(length, 0u);
  ncstring expected(reinterpret_cast<const char16_t*>(current), length);
  if (!expected.ends_with(u'\\')) expected += u'\\';
  expected += u"Kesto";
  EXPECT_EQ(TryMakeAbsolutePath(u"Kesto"), expected);
  EXPECT_EQ(TryMakeAbsolutePath(u"C:\\a\\..\\b"), ncstring(u"C:\\b"));
  // Wine's GetFullPathNameW fails for an empty name without setting an error: the failure must
  // not depend on what the last error held before.
  SetLastError(0);
  EXPECT_FALSE(TryMakeAbsolutePath(u""));
  const ncstring longPath = ncstring(u"C:\\") + ncstring(400, u'x');
  EXPECT_EQ(TryMakeAbsolutePath(longPath), longPath);  // longer than MAX_PATH
}

}  // namespace
}  // namespace kesto
