/*
 * Checks the texts of the start and end entries and the exit code chosen for a failed run. The
 * text functions take the product name, code, error and log directory as arguments, so the cases
 * need no Event Log. Codes are mapped by EventLogExitCode alone; EndEntryText prints the code it
 * is given.
 */
#include "operations/event_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_printers.h"

namespace kesto {
namespace {

constexpr std::u16string_view kProduct = u"Halvern Kesto-9.67-69";

// Exit code 0 selects the "completed" text. An empty errorText or logDirectory drops its whole
// block, heading included.
struct EndCase {
  const char* name;
  std::int32_t exitCode;
  std::u16string_view errorText;
  std::u16string_view logDirectory;
  std::u16string_view expected;
};

class EndEntry : public ::testing::TestWithParam<EndCase> {};

// The code goes in unmapped, which is why a negative one appears in the expected text here
// although EventLogExitCode would turn -1 into 154.
TEST_P(EndEntry, Text) {
  const EndCase& c = GetParam();
  EXPECT_EQ(EndEntryText(kProduct, c.exitCode, c.errorText, c.logDirectory), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndEntry,
    ::testing::ValuesIn(std::vector<EndCase>{
        {"Completed", 0, u"", u"", u"Halvern Kesto-9.67-69 installation completed."},
        {"FailedWithItsError", 109, u"Access is denied.", u"",
         u"Halvern Kesto-9.67-69 installation failed, exit code: 109.\nError:\nAccess is denied."},
        {"FailedWithoutText", 154, u"", u"", u"Halvern Kesto-9.67-69 installation failed, exit code: 154."},
        {"NegativeCodeInSignedDecimal", -1073741819, u"", u"",
         u"Halvern Kesto-9.67-69 installation failed, exit code: -1073741819."},
        {"CompletedWithLogDirectory", 0, u"", u"C:\\Logs",
         u"Halvern Kesto-9.67-69 installation completed.\n\nFor more details, see log file in directory:\nC:\\Logs"},
        {"FailedWithErrorAndLogDirectory", 130, u"Line one\nline two", u"D:\\l",
         u"Halvern Kesto-9.67-69 installation failed, exit code: 130.\nError:\nLine one\nline two\n\nFor more "
         u"details, see log file in directory:\nD:\\l"},
    }),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST(StartEntry, NamesTheLogDirectoryWhenThereIsOne) {
  EXPECT_EQ(StartEntryText(kProduct, u""), u"Halvern Kesto-9.67-69 installation started.");
  EXPECT_EQ(StartEntryText(kProduct, u"C:\\Logs"),
            u"Halvern Kesto-9.67-69 installation started.\n\nLog file directory:\nC:\\Logs");
}

// Codes from 64 up are kept. Zero, negative codes and those up to 63 become 154: 63 gives 154, 64
// stays 64.
TEST(EventLogExitCode, WarningCodesAndZeroBecomeTheUnspecifiedError) {
  const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
      {0, 154}, {1, 154}, {63, 154}, {64, 64}, {109, 109}, {154, 154}, {-1, 154}, {0x7FFFFFFF, 0x7FFFFFFF}};
  for (const auto& [given, recorded] : cases) EXPECT_EQ(EventLogExitCode(given), recorded) << given;
}

}  // namespace
}  // namespace kesto
