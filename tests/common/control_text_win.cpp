/*
 * Reads the text of windows and of the clipboard for tests to compare, with line ends made uniform
 * where wanted. Window messages and the wait for a copy have time limits, and running into one
 * gives empty text.
 */
#include "common/control_text_win.h"

#include <algorithm>

#include "common/dialog_driver_win.h"
#include "common/wait_win.h"

namespace kesto::testing {
namespace {

constexpr UINT kAnswerMs = 5000;

}  // namespace

std::wstring WindowText(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &length)) return {};
  // One more character for the terminating null, which WM_GETTEXT counts in the buffer size.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, kAnswerMs, &copied)) {
    return {};
  }
  // Drops the null, and follows a text that shrank between the two messages: length 5, copied 3
  // keeps 3.
  text.resize(std::min(static_cast<std::size_t>(copied), static_cast<std::size_t>(length)));
  return text;
}

std::wstring WithLineFeeds(std::wstring_view text) {
  std::wstring shown;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // "a\r\nb\rc" becomes "a\nb\nc".
    if (text[k] == L'\r' && k + 1 < text.size() && text[k + 1] == L'\n') continue;
    shown += text[k] == L'\r' ? L'\n' : text[k];
  }
  return shown;
}

ncstring ClipboardText() {
  ncstring text;
  // Another program may hold the clipboard briefly: 50 tries, 20 ms apart.
  for (int attempt = 0; attempt < 50 && !OpenClipboard(nullptr); ++attempt) Sleep(20);
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const char16_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// Take sequenceBefore before triggering the copy, or the change is missed.
ncstring ClipboardTextCopiedBy(HWND writer, DWORD sequenceBefore, DWORD timeoutMs) {
  if (!WaitFor([&] { return GetClipboardSequenceNumber() != sequenceBefore; }, timeoutMs)) return {};
  // The change was made inside the copy; the thread back in its loop has closed the clipboard.
  if (!WaitForItsLoop(writer, timeoutMs)) return {};
  return ClipboardText();
}

}  // namespace kesto::testing
