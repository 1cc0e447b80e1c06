// The texts of the question about a file the uninstaller could not move, what is read from the
// query block, and the arithmetic of the process list's size.
#include "upgrade/move_query_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/text_printers.h"
#include "support/error_text.h"

namespace kesto {
namespace {

// Error codes no message table and no built-in row describes, so that the texts are the same on
// every system: the generic "Windows error 0x...." form.
constexpr std::uint32_t kUndescribedMoveError = 0x20000001;
constexpr std::uint32_t kUndescribedQueryError = 0x20000002;

std::vector<std::uint8_t> Block(std::uint32_t error, std::u16string_view path, bool terminated = true) {
  std::vector<std::uint8_t> block(kMoveQueryBlockSize, 0xAB);
  for (int i = 0; i < 4; ++i) block[kMoveQueryErrorOffset + i] = static_cast<std::uint8_t>(error >> (8 * i));
  std::size_t at = kMoveQueryPathOffset;
  for (const char16_t c : path) {
    if (at + 2 > block.size()) break;
    block[at++] = static_cast<std::uint8_t>(c & 0xFF);
    block[at++] = static_cast<std::uint8_t>(c >> 8);
  }
  if (terminated && at + 2 <= block.size()) block[at] = block[at + 1] = 0;
  return block;
}

TEST(MoveQueryBlock, ErrorAndPathAsTheUninstallerWroteThem) {
  const std::u16string path = u"C:\\Program Files\\Halvern Kesto-9.67\\KestoCore.dll";
  const auto block = Block(0x12345678, path);
  EXPECT_EQ(MoveQueryBlockError(block.data()), 0x12345678u);
  EXPECT_EQ(MoveQueryBlockPath(block.data()), path);
  // Characters beyond Latin-1 and a path that fills the block to its last character without a
  // terminator: read up to the block's end, never past it.
  const std::u16string wide = u"D:\\\u00c4rger\\\u65e5\u672c.dll";
  EXPECT_EQ(MoveQueryBlockPath(Block(32, wide).data()), wide);
  const std::u16string full(kMoveQueryMaxPathChars + 10, u'x');
  const auto fullBlock = Block(5, full, false);
  EXPECT_EQ(MoveQueryBlockPath(fullBlock.data()), std::u16string(kMoveQueryMaxPathChars, u'x'));
  EXPECT_EQ(MoveQueryBlockPath(Block(5, u"").data()), u"");
}

struct MessageCase {
  const char* name;
  MoveQueryProcessReport report;
  std::u16string_view ending;  // after the first sentence, the move's error and the blank line
};

class MoveQueryMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MoveQueryMessage, NamesTheFileTheErrorAndTheProcesses) {
  const MessageCase& c = GetParam();
  const ncstring text = MoveQueryMessageText(u"C:\\Kesto\\uninst.exe", kUndescribedMoveError, c.report);
  const std::u16string expected =
      std::u16string(u"Uninstaller could not move file \"C:\\Kesto\\uninst.exe\" to a temporary location. "
                     u"MoveFileEx(): Windows error 0x20000001.\n\n") +
      std::u16string(c.ending);
  EXPECT_EQ(text, expected);
}

MoveQueryProcessReport Succeeded(std::size_t count) {
  MoveQueryProcessReport report;
  report.querySucceeded = true;
  report.processCount = count;
  return report;
}

MoveQueryProcessReport Failed(std::uint32_t code, const char16_t* location) {
  MoveQueryProcessReport report;
  report.queryError.Set(kErrorKindWindows, code, location);
  return report;
}

INSTANTIATE_TEST_SUITE_P(
    Reports, MoveQueryMessage,
    ::testing::ValuesIn(std::vector<MessageCase>{
        {"NoProcess", Succeeded(0), u"Windows reports no processes are using the file."},
        {"OneProcess", Succeeded(1), u"Windows reports this process is using the file:"},
        {"TwoProcesses", Succeeded(2), u"Windows reports these processes are using the file:"},
        {"TwelveProcesses", Succeeded(12), u"Windows reports these processes are using the file:"},
        {"QueryFailed",
         Failed(kUndescribedQueryError, u"TryGetRestartManagerProcessInfoForFile, line 50: RmGetList"),
         u"Could not obtain information about processes using the file:\n"
         u"TryGetRestartManagerProcessInfoForFile, line 50: RmGetList: Windows error 0x20000002."},
        {"QueryFailedWithoutPlace", Failed(kUndescribedQueryError, nullptr),
         u"Could not obtain information about processes using the file:\nWindows error 0x20000002."},
    }),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// The errors the question meets most: their descriptions follow the call name and the code, and
// the message still ends the sentence with one blank line after it.
TEST(MoveQueryMessage, DescribedErrorsOfTheMoveAndOfTheQuery) {
  const ncstring text =
      MoveQueryMessageText(u"C:\\K\\a.dll", 32, Failed(120, u"TryGetRestartManagerProcessInfoForFile"));
  const ncstring moveError = DescribeErrorWithCode(kErrorKindWindows, 32, u"MoveFileEx()");
  const ncstring queryError =
      DescribeErrorWithCode(kErrorKindWindows, 120, u"TryGetRestartManagerProcessInfoForFile");
  EXPECT_EQ(moveError.view().substr(0, 30), u"MoveFileEx(): Windows error 32");
  EXPECT_EQ(queryError.view().substr(0, 57), u"TryGetRestartManagerProcessInfoForFile: Windows error 120");
  EXPECT_EQ(text, u"Uninstaller could not move file \"C:\\K\\a.dll\" to a temporary location. " + moveError +
                      u"\n\nCould not obtain information about processes using the file:\n" + queryError);
}

TEST(MoveQueryProcessList, OneLinePerProcessWithTabAndCrLf) {
  EXPECT_EQ(MoveQueryProcessListText({}), u"");
  const std::vector<MoveQueryProcess> one{{4100, u"Kesto"}};
  EXPECT_EQ(MoveQueryProcessListText(one), u"4100\tKesto\r\n");
  const std::vector<MoveQueryProcess> three{{0, u""}, {4294967295u, u"Windows Explorer"}, {12, u"\u00c4rger \u65e5"}};
  EXPECT_EQ(MoveQueryProcessListText(three), u"0\t\r\n4294967295\tWindows Explorer\r\n12\t\u00c4rger \u65e5\r\n");
}

struct ListCase {
  const char* name;
  std::size_t count;
  int rowTop, rowBottom;  // of row min(count, 8) - 1
  int clientBottom;
  int delta;
};

class MoveQueryListHeight : public ::testing::TestWithParam<ListCase> {};

TEST_P(MoveQueryListHeight, ShowsThreeToEightRows) {
  const ListCase& c = GetParam();
  EXPECT_EQ(MoveQueryListHeightDelta(c.count, c.rowTop, c.rowBottom, c.clientBottom), c.delta);
}

// A header of 20 pixels and rows of 17: row n spans 20 + 17n to 37 + 17n.
INSTANTIATE_TEST_SUITE_P(
    Rows, MoveQueryListHeight,
    ::testing::ValuesIn(std::vector<ListCase>{
        {"OneShowsThree", 1, 20, 37, 62, 71 - 62},
        {"TwoShowThree", 2, 37, 54, 62, 71 - 62},
        {"ThreeShowThree", 3, 54, 71, 62, 71 - 62},
        {"FiveShowFive", 5, 88, 105, 62, 105 - 62},
        {"EightShowEight", 8, 139, 156, 62, 156 - 62},
        {"TwelveShowEight", 12, 139, 156, 62, 156 - 62},
        {"TallerListShrinks", 1, 20, 37, 100, 71 - 100},
    }),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(MoveQueryListColumns, SecondColumnLeavesRoomForTheScrollBarWhileItCan) {
  EXPECT_EQ(MoveQuerySecondColumnWidth(500, 75, 17), 408);
  EXPECT_EQ(MoveQuerySecondColumnWidth(93, 75, 17), 1);
  EXPECT_EQ(MoveQuerySecondColumnWidth(92, 75, 17), 17);  // would be 0: the scroll bar is not subtracted
  EXPECT_EQ(MoveQuerySecondColumnWidth(60, 75, 17), -15);
}

}  // namespace
}  // namespace kesto
