#include "ui/msg_box_layout.h"

#include <gtest/gtest.h>

namespace kesto {
namespace {

using namespace msg_box_metrics;

// What the box promises its users, written out rather than read from the code under test: the text
// 8 units from the left and top edges, every button 50 x 14. The gaps between the parts are the
// layout's own choice and come from its constants.
constexpr int kTextMargin = 8;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;

TEST(MsgBoxLayout, TextOnlyBox) {
  MsgBoxLayoutInput input;
  input.textCx = 150;
  input.textCy = 16;
  input.buttonCount = 1;
  const MsgBoxLayout layout = ComputeMsgBoxLayout(input);
  EXPECT_EQ(layout.text.x, kTextMargin);
  EXPECT_EQ(layout.text.y, kTextMargin);
  EXPECT_EQ(layout.text.cx, 150);
  EXPECT_EQ(layout.text.cy, 16);
  EXPECT_EQ(layout.clientCx, kTextMargin + 150 + kTextMargin);
  EXPECT_EQ(layout.bandTop, kTextMargin + 16 + kTextBottomGap);
  EXPECT_EQ(layout.clientCy, layout.bandTop + kBandPadding + kButtonHeight + kBandPadding);
  ASSERT_EQ(layout.buttons.size(), 1u);
  // The button sits at the right edge of the band.
  EXPECT_EQ(layout.buttons[0].x + layout.buttons[0].cx, layout.clientCx - kTextMargin);
  EXPECT_EQ(layout.buttons[0].y, layout.bandTop + kBandPadding);
}

TEST(MsgBoxLayout, IconBesideShortText) {
  MsgBoxLayoutInput input;
  input.hasIcon = true;
  input.iconCx = 21;
  input.iconCy = 20;
  input.textCx = 100;
  input.textCy = 8;
  input.buttonCount = 2;
  const MsgBoxLayout layout = ComputeMsgBoxLayout(input);
  EXPECT_EQ(layout.icon.x, kTextMargin);
  EXPECT_EQ(layout.icon.y, kTextMargin);
  EXPECT_EQ(layout.text.x, kTextMargin + 21 + kIconTextGap);
  EXPECT_EQ(layout.text.y, kTextMargin);
  EXPECT_EQ(layout.text.cy, 20);        // as tall as the icon
  EXPECT_EQ(layout.textTopPadding, 6);  // the line centred beside it
  EXPECT_EQ(layout.bandTop, kTextMargin + 20 + kTextBottomGap);
}

TEST(MsgBoxLayout, ButtonsDecideTheWidthOfANarrowText) {
  MsgBoxLayoutInput input;
  input.textCx = 10;
  input.textCy = 8;
  input.buttonCount = 3;
  input.hasCheckBox = true;
  input.checkBoxCx = 90;
  const MsgBoxLayout layout = ComputeMsgBoxLayout(input);
  const int buttons = 3 * kButtonWidth + 2 * kButtonGap;
  EXPECT_EQ(layout.clientCx, kTextMargin + 90 + kCheckBoxGap + buttons + kTextMargin);
  ASSERT_EQ(layout.buttons.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.buttons[i].cx, kButtonWidth);
    EXPECT_EQ(layout.buttons[i].cy, kButtonHeight);
    if (i > 0) {
      EXPECT_EQ(layout.buttons[i].x, layout.buttons[i - 1].x + kButtonWidth + kButtonGap);
    }
  }
  EXPECT_EQ(layout.checkBox.x, kTextMargin);
  EXPECT_LE(layout.checkBox.x + layout.checkBox.cx + kCheckBoxGap, layout.buttons[0].x);
  EXPECT_EQ(layout.text.cx, layout.clientCx - 2 * kTextMargin);  // the text area fills the width
}

TEST(MsgBoxLayout, TitleWidthIsRespected) {
  MsgBoxLayoutInput input;
  input.textCx = 20;
  input.textCy = 8;
  input.minClientCx = 240;
  EXPECT_EQ(ComputeMsgBoxLayout(input).clientCx, 240);
}

}  // namespace
}  // namespace kesto
