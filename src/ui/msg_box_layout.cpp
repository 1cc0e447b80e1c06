/*
 * Turns measured sizes into the rectangles of a message box by arithmetic alone, without touching
 * a window. The client width is the greatest of what the text, the button band and the caller's
 * minimum need; the heights then add up from top to bottom.
 */
#include "ui/msg_box_layout.h"

#include <algorithm>

namespace kesto {
namespace {

// DlgRect takes 16-bit values, so 40000 becomes 32767 instead of wrapping negative.
std::int16_t Dlu(int value) { return static_cast<std::int16_t>(std::clamp(value, 0, 0x7FFF)); }

DlgRect Rect(int x, int y, int cx, int cy) { return DlgRect{Dlu(x), Dlu(y), Dlu(cx), Dlu(cy)}; }

}  // namespace

MsgBoxLayout ComputeMsgBoxLayout(const MsgBoxLayoutInput& input) {
  using namespace msg_box_metrics;
  MsgBoxLayout layout;
  const int buttons = std::max(input.buttonCount, 1);
  const int textLeft = input.hasIcon ? kMargin + input.iconCx + kIconTextGap : kMargin;
  const int textCy = std::max(input.textCy, 1);
  const int contentCy = input.hasIcon ? std::max(textCy, input.iconCy) : textCy;

  const int buttonsCx = buttons * kButtonCx + (buttons - 1) * kButtonGap;
  int bandCx = kMargin + buttonsCx + kMargin;
  if (input.hasCheckBox) bandCx += input.checkBoxCx + kCheckBoxGap;
  // Two buttons take 2 * 50 + 4 = 104 units, the band 120; a text of 90 without icon needs 106, so
  // the band decides.
  layout.clientCx = std::max({textLeft + std::max(input.textCx, 1) + kMargin, bandCx, input.minClientCx});

  layout.bandTop = kMargin + contentCy + kTextBottomGap;
  layout.clientCy = layout.bandTop + kBandPadding + kButtonCy + kBandPadding;

  if (input.hasIcon) layout.icon = Rect(kMargin, kMargin, input.iconCx, input.iconCy);
  layout.text = Rect(textLeft, kMargin, layout.clientCx - textLeft - kMargin, contentCy);
  layout.textTopPadding = (contentCy - textCy) / 2;

  const int buttonTop = layout.bandTop + kBandPadding;
  // In that 120-unit box the buttons start at 8 and 62.
  int x = layout.clientCx - kMargin - buttonsCx;
  for (int i = 0; i < buttons; ++i) {
    layout.buttons.push_back(Rect(x, buttonTop, kButtonCx, kButtonCy));
    x += kButtonCx + kButtonGap;
  }
  if (input.hasCheckBox) {
    layout.checkBox =
        Rect(kMargin, buttonTop + (kButtonCy - kCheckBoxCy) / 2, input.checkBoxCx, kCheckBoxCy);
  }
  return layout;
}

}  // namespace kesto
