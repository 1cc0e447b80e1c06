#pragma once

// What a message box shows for its MessageBox-style flags: the buttons with their labels, the
// default button, the icon, and what Escape or the close box does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kesto {

// Button identifiers (the dialog result is the identifier of the button pressed).
namespace msg_box_id {
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kAbort = 3;
inline constexpr int kRetry = 4;
inline constexpr int kIgnore = 5;
inline constexpr int kYes = 6;
inline constexpr int kNo = 7;
inline constexpr int kClose = 8;
inline constexpr int kHelp = 9;
inline constexpr int kTryAgain = 10;
inline constexpr int kContinue = 11;
}  // namespace msg_box_id

// Flags.
inline constexpr std::uint32_t kMsgBoxButtonMask = 0x0000000F;
inline constexpr std::uint32_t kMsgBoxIconMask = 0x000000F0;
inline constexpr std::uint32_t kMsgBoxDefaultShift = 8;
inline constexpr std::uint32_t kMsgBoxHelpButton = 0x00004000;
inline constexpr std::uint32_t kMsgBoxNoDefaultButton = 0x00008000;

struct MsgBoxButton {
  int id;
  std::u16string_view label;
};

struct MsgBoxChoices {
  std::vector<MsgBoxButton> buttons;  // left to right
  int defaultIndex = -1;              // -1: no default button
  std::uint16_t iconResource = 0;     // IDI_HAND (0x7F01) ... IDI_ASTERISK (0x7F04); 0: no icon
  // The result of Escape and the close box; 0 when they do nothing (a Yes/No question must be
  // answered).
  int escapeResult = 0;
};

MsgBoxChoices MsgBoxChoicesFromFlags(std::uint32_t flags);

// "OK", "&Yes", ...; empty for an unknown identifier.
std::u16string_view MsgBoxButtonLabel(int id);

// The label as it is read: "&Yes" gives "Yes", "&&" one ampersand.
std::u16string_view MsgBoxLabelWithoutMnemonic(std::u16string_view label, std::u16string& storage);

}  // namespace kesto
