// The test programs' watchdog: a test that runs far too long ends its program with the test's name
// and the last step noted, instead of running into the test runner's timeout without a word.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "common/test_main.h"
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

#ifdef _WIN32
// Under Wine the debugger shows where each thread of the program waits (a backtrace through the
// program's own code); what a hung test left behind is then more than its last step.
TEST(TestWatchdogDeathTest, ShowsWhereTheProgramsThreadsWait) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  if (GetFileAttributesW((std::wstring(system) + L"\\winedbg.exe").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no debugger in the system folder: nothing is shown (as on Windows)";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ShowWhereEveryThreadWaits();
        std::exit(5);
      },
      ::testing::ExitedWithCode(5), "in tests_support \\(");
}
#endif

}  // namespace
}  // namespace kesto::testing
