// The thin Windows layers of the driver: rights test, full paths.
#include <gtest/gtest.h>

#include <windows.h>

#include "common/text_printers.h"
#include "driver/elevation_win.h"
#include "driver/full_path_win.h"
#include "support/number_text.h"

namespace kesto {
namespace {

// Wine runs every process as an elevated administrator, so only that answer can be seen here;
// the refusal of other users is tested through the injected rights test.
TEST(NoCrtIsElevatedAdmin, AnswersForThisProcess) {
  bool admin = false;
  OpCx context;
  EXPECT_TRUE(NoCrtIsElevatedAdmin(admin, context));
  EXPECT_TRUE(context.Entries().empty());
  EXPECT_TRUE(admin);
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
  EXPECT_FALSE(TryMakeAbsolutePath(u""));
  const ncstring longPath = ncstring(u"C:\\") + ncstring(400, u'x');
  EXPECT_EQ(TryMakeAbsolutePath(longPath), longPath);  // longer than MAX_PATH
}

}  // namespace
}  // namespace kesto
