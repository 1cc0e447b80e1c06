#include "ui/msg_box_layout.h"

#include <gtest/gtest.h>

namespace kesto {
namespace {

using namespace msg_box_metrics;

TEST(MsgBoxLayout, TextOnlyBox) {
  MsgBoxLayoutInput input;
  input.textCx = 150;
  input.textCy = 16;
  input.buttonCount = 1;
  const MsgBoxLayout layout = ComputeMsgBoxLayout(input);
  EXPECT_EQ(layout.text.x, kMargin);
  EXPECT_EQ(layout.text.y, kMargin);
  EXPECT_EQ(layout.text.cx, 150);
  EXPECT_EQ(layout.text.cy, 16);
  EXPECT_EQ(layout.clientCx, kMargin + 150 + kMargin);
  EXPECT_EQ(layout.bandTop, kMargin + 16 + kTextBottomGap);
  EXPECT_EQ(layout.clientCy, layout.bandTop + kBandPadding + kButtonCy + kBandPadding);
  ASSERT_EQ(layout.buttons.size(), 1u);
  // The button sits at the right edge of the band.
  EXPECT_EQ(layout.buttons[0].x + layout.buttons[0].cx, layout.clientCx - kMargin);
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
  EXPECT_EQ(layout.icon.x, kMargin);
  EXPECT_EQ(layout.icon.y, kMargin);
  EXPECT_EQ(layout.text.x, kMargin + 21 + kIconTextGap);
  EXPECT_EQ(layout.text.y, kMargin);
  EXPECT_EQ(layout.text.cy, 20);        // as tall as the icon
  EXPECT_EQ(layout.textTopPadding, 6);  // the line centred beside it
  EXPECT_EQ(layout.bandTop, kMargin + 20 + kTextBottomGap);
}

TEST(MsgBoxLayout, ButtonsDecideTheWidthOfANarrowText) {
  MsgBoxLayoutInput input;
  input.textCx = 10;
  input.textCy = 8;
  input.buttonCount = 3;
  input.hasCheckBox = true;
  input.checkBoxCx = 90;
  const MsgBoxLayout layout = ComputeMsgBoxLayout(input);
  const int buttons = 3 * kButtonCx + 2 * kButtonGap;
  EXPECT_EQ(layout.clientCx, kMargin + 90 + kCheckBoxGap + buttons + kMargin);
  ASSERT_EQ(layout.buttons.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.buttons[i].cx, kButtonCx);
    EXPECT_EQ(layout.buttons[i].cy, kButtonCy);
    if (i > 0) {
      EXPECT_EQ(layout.buttons[i].x, layout.buttons[i - 1].x + kButtonCx + kButtonGap);
    }
  }
  EXPECT_EQ(layout.checkBox.x, kMargin);
  EXPECT_LE(layout.checkBox.x + layout.checkBox.cx + kCheckBoxGap, layout.buttons[0].x);
  EXPECT_EQ(layout.text.cx, layout.clientCx - 2 * kMargin);  // the text area fills the width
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
