#pragma once

// Texts for rich edit controls: plain or rich text (RTF), and the form in which rich text is
// streamed into the control.

#include <cstdint>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

enum class RichEditFormat : std::uint32_t {
  kDecide = 0,  // from the text
  kPlain = 1,
  kRich = 2,
};

// Format kDecide resolved: texts beginning with the short introducer "{\r " or with "{\rtf" are
// rich, every other text is plain.
RichEditFormat DecideRichEditFormat(std::u16string_view text, RichEditFormat format);

// Rich text as the control reads it: UTF-8 with every character beyond ASCII written as an RTF
// escape, the short introducer "{\r " replaced by "{\rtf ". Raises W2NException when the text
// cannot be converted.
ncnstring RichTextForStreamIn(std::u16string_view text);

}  // namespace kesto
