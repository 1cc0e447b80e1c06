/*
 * Checks the message and exit code with which a probe program aborts, and the time during which
 * the process-wide random generator can be reached.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "common/child_process_win.h"
#include "support/random_win.h"

namespace kesto {
namespace {

TEST(EnsureAbort, PrintsTheAbortMessageAndEnds) {
  const auto result = testing::RunChild(testing::QuoteArgument(testing::BuiltProgramPath(L"ensure_abort_probe.exe")));
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 34821u);
  const std::string& out = result.output;
  // A backward search from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(out.rfind("\r\nEnsure check failed in module '", 0), 0u) << out;
  EXPECT_NE(out.find("ensure_abort_probe.exe', version 9.69, PID "), std::string::npos) << out;
  EXPECT_NE(out.find(", function 'OnExit::AbortOnSecondException', line 42:\r\n"
                     "!\"Second exception in OnExit callback\"\r\n"),
            std::string::npos)
      << out;
}

TEST(ProcessRandom, GivesRandomNumbersWhileItLives) {
  EXPECT_EQ(NoCrtRandom::Process(), nullptr);
  {
    NoCrtRandom random;
    EXPECT_EQ(NoCrtRandom::Process(), &random);
    unsigned char a[32] = {};
    unsigned char b[32] = {};
    random.Fill(a, sizeof(a));
    random.Fill(b, sizeof(b));
    // Two equal blocks of 32 random bytes are practically impossible. Equality would mean that
    // Fill repeats itself or leaves both buffers zero.
    EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
  }
  EXPECT_EQ(NoCrtRandom::Process(), nullptr);
}

}  // namespace
}  // namespace kesto
