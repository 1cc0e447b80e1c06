#pragma once

#include <windows.h>

#include <string_view>

namespace kesto {

// Puts the text on the clipboard as Unicode text. Raises WinApiError naming the failed step
// ("ClipboardWriteT: OpenClipboard()", ...).
void ClipboardWriteT(HWND owner, std::u16string_view text);

}  // namespace kesto
