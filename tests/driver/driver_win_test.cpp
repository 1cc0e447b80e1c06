// The thin Windows layers of the driver: the rights test.
#include <gtest/gtest.h>

#include <windows.h>

#include "common/text_printers.h"
#include "driver/elevation_win.h"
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

}  // namespace
}  // namespace kesto
