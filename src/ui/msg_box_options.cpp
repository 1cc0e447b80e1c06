/*
 * Splits a flags word into fields and looks each one up: the low four bits choose the button set,
 * the next four the icon, bits 8 to 11 the default button. Values without an entry fall back to a
 * lone OK button, to no icon or to the first button, so the button list is never empty.
 */
#include "ui/msg_box_options.h"

#include <algorithm>

namespace kesto {
namespace {

using namespace msg_box_id;

std::vector<int> ButtonIds(std::uint32_t buttonSet) {
  switch (buttonSet) {
    case 1:
      return {kOk, kCancel};
    case 2:
      return {kAbort, kRetry, kIgnore};
    case 3:
      return {kYes, kNo, kCancel};
    case 4:
      return {kYes, kNo};
    case 5:
      return {kRetry, kCancel};
    case 6:
      return {kCancel, kTryAgain, kContinue};
    default:
      return {kOk};
  }
}

std::uint16_t IconResource(std::uint32_t iconBits) {
  switch (iconBits) {
    case 0x10:
      return 0x7F01;  // IDI_HAND
    case 0x20:
      return 0x7F02;  // IDI_QUESTION
    case 0x30:
      return 0x7F03;  // IDI_EXCLAMATION
    case 0x40:
      return 0x7F04;  // IDI_ASTERISK
    default:
      return 0;
  }
}

}  // namespace

// The views refer to string literals, so callers may keep them.
std::u16string_view MsgBoxButtonLabel(int id) {
  switch (id) {
    case kOk:
      return u"OK";
    case kCancel:
      return u"Cancel";
    case kAbort:
      return u"&Abort";
    case kRetry:
      return u"&Retry";
    case kIgnore:
      return u"&Ignore";
    case kYes:
      return u"&Yes";
    case kNo:
      return u"&No";
    case kClose:
      return u"Close";
    case kHelp:
      return u"Help";
    case kTryAgain:
      return u"&Try Again";
    case kContinue:
      return u"&Continue";
    default:
      return u"";
  }
}

// The result points into storage and holds until the caller changes it. A lone "&" at the very end
// is kept.
std::u16string_view MsgBoxLabelWithoutMnemonic(std::u16string_view label, std::u16string& storage) {
  storage.clear();
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == u'&' && i + 1 < label.size()) ++i;
    storage += label[i];
  }
  return storage;
}

MsgBoxChoices MsgBoxChoicesFromFlags(std::uint32_t flags) {
  MsgBoxChoices choices;
  std::vector<int> ids = ButtonIds(flags & kMsgBoxButtonMask);
  // Help goes last, so it does not shift the default index of the other buttons.
  if (flags & kMsgBoxHelpButton) ids.push_back(kHelp);
  for (const int id : ids) choices.buttons.push_back({id, MsgBoxButtonLabel(id)});

  if (!(flags & kMsgBoxNoDefaultButton)) {
    // Flags 0x104 give n = 1, the No of Yes/No; 0x304 gives 3, beyond the two buttons, so Yes
    // becomes the default.
    const auto n = static_cast<int>((flags >> kMsgBoxDefaultShift) & 0xF);
    choices.defaultIndex = n < static_cast<int>(choices.buttons.size()) ? n : 0;
  }
  choices.iconResource = IconResource(flags & kMsgBoxIconMask);

  // As with the system's message boxes: Escape means Cancel where there is one, OK in a box that
  // only informs, and nothing in a box that asks a question without Cancel.
  const auto has = [&ids](int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  if (has(kCancel)) {
    choices.escapeResult = kCancel;
  } else if (has(kOk)) {
    choices.escapeResult = kOk;
  }
  return choices;
}

}  // namespace kesto
