// The test programs' watchdog: a test that runs far too long ends its program with the test's name
// and the last step noted, instead of running into the test runner's timeout without a word.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/test_progress.h"

namespace kesto::testing {
namespace {

void SetWatchdogSeconds(const char* value) {
#ifdef _WIN32
  _putenv_s("KESTO_TEST_WATCHDOG_SECONDS", value);
#else
  setenv("KESTO_TEST_WATCHDOG_SECONDS", value, 1);
#endif
}

TEST(TestWatchdogDeathTest, EndsATestThatRunsTooLongWithItsNameAndLastStep) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test's child is a new run of this program, which reads the limit at its start.
  SetWatchdogSeconds("1");
  EXPECT_EXIT(
      {
        NoteStep("waiting for nothing");
        std::this_thread::sleep_for(std::chrono::seconds(30));
      },
      ::testing::ExitedWithCode(4),
      "TestWatchdogDeathTest.EndsATestThatRunsTooLongWithItsNameAndLastStep has run for 1 s.*last step noted: "
      "waiting for nothing");
  SetWatchdogSeconds("");
}

}  // namespace
}  // namespace kesto::testing
