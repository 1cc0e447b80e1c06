/*
 * Checks how a message box's flag word is turned into its buttons, default button, icon and Escape
 * result, and how button labels are looked up and stripped of their mnemonic mark. A table drives
 * the first part: each row is one flag word with the expected outcome, and the row's name becomes
 * the test's name.
 */
#include "ui/msg_box_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_printers.h"

namespace kesto {
namespace {

using namespace msg_box_id;

// The default is an index into the buttons, not an identifier, and -1 means none. An icon of 0
// means no icon. The escape value is 0 for sets with neither OK nor Cancel.
struct ChoicesCase {
  const char* name;
  std::uint32_t flags;
  std::vector<int> buttons;
  int defaultIndex;
  std::uint16_t icon;
  int escape;
};

class MsgBoxChoicesTable : public ::testing::TestWithParam<ChoicesCase> {};

TEST_P(MsgBoxChoicesTable, ButtonsDefaultIconAndEscape) {
  const ChoicesCase& c = GetParam();
  const MsgBoxChoices choices = MsgBoxChoicesFromFlags(c.flags);
  std::vector<int> ids;
  for (const MsgBoxButton& button : choices.buttons) {
    ids.push_back(button.id);
    EXPECT_EQ(button.label, MsgBoxButtonLabel(button.id));
  }
  EXPECT_EQ(ids, c.buttons);
  EXPECT_EQ(choices.defaultIndex, c.defaultIndex);
  EXPECT_EQ(choices.iconResource, c.icon);
  EXPECT_EQ(choices.escapeResult, c.escape);
}

// In 0x213 the 3 picks Yes, No and Cancel, the 0x10 the error icon and the 0x200 the third button,
// index 2. In 0x304 the default would be index 3 of two buttons, so it falls back to 0. Help is
// appended before the default is chosen, which is why 0x4204 can land on it at index 2.
INSTANTIATE_TEST_SUITE_P(
    Flags, MsgBoxChoicesTable,
    ::testing::ValuesIn(std::vector<ChoicesCase>{
        {"ErrorOk", 0x10, {kOk}, 0, 0x7F01, kOk},
        {"OkCancel", 0x01, {kOk, kCancel}, 0, 0, kCancel},
        {"AbortRetryIgnore", 0x02, {kAbort, kRetry, kIgnore}, 0, 0, 0},
        {"YesNoCancelQuestion", 0x23, {kYes, kNo, kCancel}, 0, 0x7F02, kCancel},
        {"WarningYesNo", 0x34, {kYes, kNo}, 0, 0x7F03, 0},
        {"ErrorYesNoCancelThirdDefault", 0x213, {kYes, kNo, kCancel}, 2, 0x7F01, kCancel},
        {"SecondDefault", 0x134, {kYes, kNo}, 1, 0x7F03, 0},
        {"DefaultBeyondTheButtonsIsTheFirst", 0x304, {kYes, kNo}, 0, 0, 0},
        {"RetryCancel", 0x05, {kRetry, kCancel}, 0, 0, kCancel},
        {"CancelTryContinue", 0x06, {kCancel, kTryAgain, kContinue}, 0, 0, kCancel},
        {"InformationWithHelp", 0x4040, {kOk, kHelp}, 0, 0x7F04, kOk},
        {"HelpCountsAsAButton", 0x4104, {kYes, kNo, kHelp}, 1, 0, 0},
        {"HelpAsDefault", 0x4204, {kYes, kNo, kHelp}, 2, 0, 0},
        {"NoDefaultButton", 0x8034, {kYes, kNo}, -1, 0x7F03, 0},
        {"UnknownButtonSetIsOk", 0x0F, {kOk}, 0, 0, kOk},
        {"UnknownIconIsNone", 0x50, {kOk}, 0, 0, kOk},
    }),
    [](const ::testing::TestParamInfo<ChoicesCase>& info) { return std::string(info.param.name); });

// The array is indexed by identifier. Both 0 and 12, just outside the known range, give an empty
// label. When the mark is removed, a single ampersand disappears and a doubled one leaves one.
TEST(MsgBoxLabels, AllIdentifiers) {
  const std::u16string_view expected[] = {u"",       u"OK", u"Cancel", u"&Abort",     u"&Retry",    u"&Ignore",
                                          u"&Yes",   u"&No", u"Close", u"Help",       u"&Try Again", u"&Continue"};
  for (int id = 0; id <= 11; ++id) EXPECT_EQ(MsgBoxButtonLabel(id), expected[id]) << id;
  EXPECT_EQ(MsgBoxButtonLabel(12), u"");
  std::u16string storage;
  EXPECT_EQ(MsgBoxLabelWithoutMnemonic(u"&Try Again", storage), u"Try Again");
  EXPECT_EQ(MsgBoxLabelWithoutMnemonic(u"A && B", storage), u"A & B");
}

}  // namespace
}  // namespace kesto
