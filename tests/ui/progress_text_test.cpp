/*
 * Checks the figures and words of the progress display without opening a window. Each table row
 * runs through ProgressPermille, and its result goes on into ProgressPercentText, so the bar's
 * position and the percentage are tested as one chain. The step names are tested separately.
 */
#include "ui/progress_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace kesto {
namespace {

struct PermilleCase {
  std::uint64_t done;
  std::uint64_t total;
  int permille;
  std::u16string percent;
};

class ProgressFigures : public ::testing::TestWithParam<PermilleCase> {};

TEST_P(ProgressFigures, AreTheShareWrittenRoundedDown) {
  const int permille = ProgressPermille(GetParam().done, GetParam().total);
  EXPECT_EQ(permille, GetParam().permille);
  EXPECT_EQ(ProgressPercentText(permille).view(), GetParam().percent);
}

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Both steps round down: 1 of 3 is 333.3, so 333 and then 33%. As kMax is odd, kMax / 2 lies just
// below half and gives 499, not 500.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressFigures,
    ::testing::ValuesIn(std::vector<PermilleCase>{
        {0, 100, 0, u"0%"},
        {50, 100, 500, u"50%"},
        {1, 3, 333, u"33%"},
        // Nearly done is not done: the bar is full only at the end.
        {99999, 100000, 999, u"99%"},
        {100, 100, 1000, u"100%"},
        // A stream that gives more than it stated, and one that stated nothing.
        {150, 100, 1000, u"100%"},
        {5, 0, 0, u"0%"},
        // Sizes where done * 1000 would overflow.
        {kMax / 2, kMax, 499, u"49%"},
        {kMax - 1, kMax, 999, u"99%"},
        {kMax, kMax, 1000, u"100%"},
    }));

// Values outside 0 to 1000 are held at the nearer end.
TEST(ProgressPercentText, KeepsToTheBarsRange) {
  EXPECT_EQ(ProgressPercentText(-5).view(), u"0%");
  EXPECT_EQ(ProgressPercentText(1005).view(), u"100%");
}

TEST(ProgressStepText, NamesEachStepInItsOwnWords) {
  std::set<std::u16string> texts;
  for (const InstallStep step : {InstallStep::kPreparing, InstallStep::kRemovingExisting, InstallStep::kWritingFiles,
                                 InstallStep::kRegistering, InstallStep::kCanceling}) {
    const std::u16string text(ProgressStepText(step));
    EXPECT_FALSE(text.empty());
    texts.insert(text);
  }
  // Equal texts would merge in the set, so five entries mean five different names. A step added to
  // the list above changes this number.
  EXPECT_EQ(texts.size(), 5u);
  EXPECT_EQ(ProgressStepText(InstallStep::kRemovingExisting), u"Removing the existing installation");
  EXPECT_EQ(ProgressStepText(InstallStep::kWritingFiles), u"Writing files");
  EXPECT_EQ(ProgressStepText(InstallStep::kRegistering), u"Registering");
}

}  // namespace
}  // namespace kesto
