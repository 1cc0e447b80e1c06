#pragma once

// The text a window or control shows, read with WM_GETTEXT. The window may belong to another
// process (a child's message box): a window that does not answer within a few seconds reads as
// empty instead of holding the test.

#include <windows.h>

#include <string>
#include <string_view>

#include "support/nc_string.h"

namespace kesto::testing {

// The window's whole text.
std::wstring WindowText(HWND window);

// The text with its line ends as "\n": rich edit controls end paragraphs with "\r", "\r\n" or
// "\n", depending on the version the system emulates.
std::wstring WithLineFeeds(std::wstring_view text);

// The clipboard's Unicode text (empty when it holds none); waits a moment for a clipboard that
// another window holds open.
ncstring ClipboardText();

// The clipboard's Unicode text once a copy made by the thread of `writer` has changed it since the
// clipboard's sequence number was `sequenceBefore` (GetClipboardSequenceNumber) and that thread is
// back in its message loop; empty when no change came within timeoutMs. The clipboard is never
// opened before: a reader that opens it while the writer's copy tries to would make that copy fail.
ncstring ClipboardTextCopiedBy(HWND writer, DWORD sequenceBefore, DWORD timeoutMs = 10000);

}  // namespace kesto::testing
