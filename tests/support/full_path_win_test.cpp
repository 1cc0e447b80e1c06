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

}  // namespace
}  // namespace kesto
