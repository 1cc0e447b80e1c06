#pragma once

#include <windows.h>

#include <string_view>

#include "ui/rich_text.h"

namespace kesto {

// Loads the rich edit 5.0 library ("Msftedit.dll", window class "RICHEDIT50W") from the system
// directory, once per process. False when it cannot be loaded (the last error tells why).
bool LoadRichEdit50Library();

// Replaces the control's content with the text, as plain or rich text (kDecide: from the text),
// and scrolls back to the first line. Raises W2NException when rich text cannot be converted.
void StreamTextIntoRichEdit(HWND control, RichEditFormat format, std::u16string_view text);

}  // namespace kesto
