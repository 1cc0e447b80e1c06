#include "common/test_main.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/test_progress.h"

namespace kesto::testing {
namespace {

// How long one test may run before the watchdog ends the program: below the test runner's 300 s
// timeout, far above the slowest test. KESTO_TEST_WATCHDOG_SECONDS changes it (0: no watchdog).
int WatchdogSeconds() {
  const char* text = std::getenv("KESTO_TEST_WATCHDOG_SECONDS");
  return text == nullptr || *text == '\0' ? 240 : std::atoi(text);
}

// The watch lives as long as the process (never destroyed: its thread may still look at it while
// the program exits). Its thread only polls atomics and sleeps: no lock, no event, so it creates no
// handle while tests run (tests that check that a closed handle's value is no longer open would see
// a value reused by it).
class Watch {
 public:
  explicit Watch(int seconds) : m_limit(seconds) { std::thread([this] { Run(); }).detach(); }

  // The test's name must live until the next Start or Stop (GoogleTest's names do).
  void Start(const char* suite, const char* name) {
    m_suite = suite;
    m_name = name;
    m_started = Now();
    m_running = true;
  }

  void Stop() { m_running = false; }

 private:
  static long long Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void Run() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (!m_running || Now() - m_started < m_limit * 1000LL) continue;
      std::fprintf(stderr,
                   "\ntest watchdog: %s%s%s has run for %d s, far longer than any test should; last step noted: %s; "
                   "ending the test program\n",
                   m_suite.load(), *m_suite.load() ? "." : "", m_name.load(), m_limit,
                   *LastStep() ? LastStep() : "(none)");
      std::fflush(stderr);
      ShowWhereEveryThreadWaits();
      EndTestProgramNow(4);
    }
  }

  const int m_limit;
  std::atomic<const char*> m_suite{""};
  std::atomic<const char*> m_name{""};
  std::atomic<long long> m_started{0};
  std::atomic<bool> m_running{false};
};

class WatchEachTest : public ::testing::EmptyTestEventListener {
 public:
  explicit WatchEachTest(Watch& watch) : m_watch(watch) {}
  void OnTestStart(const ::testing::TestInfo& test) override {
    m_watch.Start(test.test_suite_name(), test.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { m_watch.Stop(); }

 private:
  Watch& m_watch;
};

}  // namespace
}  // namespace kesto::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int seconds = kesto::testing::WatchdogSeconds();
  if (seconds > 0 && !GTEST_FLAG_GET(list_tests)) {
    auto* watch = new kesto::testing::Watch(seconds);
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
      ::testing::UnitTest::GetInstance()->listeners().Append(new kesto::testing::WatchEachTest(*watch));
    } else {
      // A death test's child runs one statement of one test, and GoogleTest tells its listeners
      // nothing there: the whole run is watched.
      static const std::string filter = GTEST_FLAG_GET(filter);
      watch->Start("", filter.c_str());
    }
  }
  return RUN_ALL_TESTS();
}
