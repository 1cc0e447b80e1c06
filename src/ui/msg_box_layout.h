#pragma once

// Where the parts of a message box go, in dialog units: the icon and the text in the upper area,
// the buttons (right-aligned) and the check box in the band below it.

#include <vector>

#include "ui/dlg_template.h"

namespace kesto {

namespace msg_box_metrics {
inline constexpr int kMargin = 8;       // the text's distance from the top and left edges of its area
inline constexpr int kIconTextGap = 8;  // between the icon and the text
inline constexpr int kTextBottomGap = 10;
inline constexpr int kButtonCx = 50;
inline constexpr int kButtonCy = 14;
inline constexpr int kButtonGap = 4;
inline constexpr int kBandPadding = 7;  // above and below the buttons
inline constexpr int kCheckBoxCy = 10;
inline constexpr int kCheckBoxGap = 8;  // between the check box and the first button
}  // namespace msg_box_metrics

struct MsgBoxLayoutInput {
  bool hasIcon = false;
  int iconCx = 0, iconCy = 0;
  int textCx = 0, textCy = 0;  // the text's size as it will be shown
  int buttonCount = 1;
  bool hasCheckBox = false;
  int checkBoxCx = 0;
  int minClientCx = 0;  // so that the title fits
};

struct MsgBoxLayout {
  int clientCx = 0, clientCy = 0;
  int bandTop = 0;  // the band of the buttons begins here
  DlgRect icon;
  DlgRect text;
  int textTopPadding = 0;  // empty space in the text control above a text shorter than the icon
  std::vector<DlgRect> buttons;
  DlgRect checkBox;
};

MsgBoxLayout ComputeMsgBoxLayout(const MsgBoxLayoutInput& input);

}  // namespace kesto
