#include "common/test_main.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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

// The watch lives as long as the process (never destroyed: its thread may still wait on it while
// the program exits).
class Watch {
 public:
  explicit Watch(int seconds) : m_limit(seconds) { std::thread([this] { Run(); }).detach(); }

  void Start(std::string test) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_test = std::move(test);
    m_started = std::chrono::steady_clock::now();
    m_running = true;
    ++m_generation;
    m_changed.notify_all();
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_changed.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [this] { return m_running; });
      const unsigned generation = m_generation;
      if (m_changed.wait_until(lock, m_started + m_limit,
                               [&] { return !m_running || m_generation != generation; })) {
        continue;
      }
      std::fprintf(stderr,
                   "\ntest watchdog: %s has run for %d s, far longer than any test should; last step noted: %s; "
                   "ending the test program\n",
                   m_test.c_str(), static_cast<int>(m_limit.count()), *LastStep() ? LastStep() : "(none)");
      std::fflush(stderr);
      EndTestProgramNow(4);
    }
  }

  const std::chrono::seconds m_limit;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_test;
  std::chrono::steady_clock::time_point m_started;
  unsigned m_generation = 0;
  bool m_running = false;
};

class WatchEachTest : public ::testing::EmptyTestEventListener {
 public:
  explicit WatchEachTest(Watch& watch) : m_watch(watch) {}
  void OnTestStart(const ::testing::TestInfo& test) override {
    m_watch.Start(std::string(test.test_suite_name()) + "." + test.name());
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
      watch->Start(GTEST_FLAG_GET(filter));
    }
  }
  return RUN_ALL_TESTS();
}
