#pragma once

#include <windows.h>

#include <functional>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

#include "support/nc_string.h"
#include "ui/rich_text.h"

namespace kesto {

// The rich edit 5.0 library ("Msftedit.dll", window class "RICHEDIT50W") from the system
// directory, loaded on first use and kept loaded. The outcome of the first attempt is kept: after
// a failure, later requests fail the same way, with the same error, without loading again.
class RichEditLibrary {
 public:
  // Loads the library at the full path, as LoadLibraryExW(path, nullptr, kRichEditLoadFlags) does
  // (null with the last error set on failure).
  using LoadFunction = std::function<HMODULE(const wchar_t* path)>;

  explicit RichEditLibrary(LoadFunction load);
  RichEditLibrary(const RichEditLibrary&) = delete;
  RichEditLibrary& operator=(const RichEditLibrary&) = delete;

  // True when the library is loaded. False when it could not be: the last error is then the
  // error of the first failed attempt, whichever call asks.
  bool Load();

  // The error of the failed attempt and its description ("LoadLibraryExW(): Windows error 126:
  // ..."); 0 and empty while none failed.
  DWORD Error() const;
  ncstring ErrorText() const;

 private:
  LoadFunction m_load;
  mutable std::mutex m_lock;
  bool m_tried = false;
  HMODULE m_module = nullptr;
  DWORD m_error = 0;
  ncstring m_errorText;
};

// How the process's library is loaded: by its full path in the system directory, and the libraries
// it needs looked up from there first (LOAD_WITH_ALTERED_SEARCH_PATH), never from the folder the
// installer was started from.
inline constexpr DWORD kRichEditLoadFlags = LOAD_WITH_ALTERED_SEARCH_PATH;

// The process's rich edit library, loaded with LoadLibraryExW(path, nullptr, kRichEditLoadFlags).
RichEditLibrary& RichEdit50Library();

// RichEdit50Library().Load().
bool LoadRichEdit50Library();

// Replaces the control's content with the text, as plain or rich text (kDecide: from the text),
// and scrolls back to the first line. Raises W2NException when rich text cannot be converted.
void StreamTextIntoRichEdit(HWND control, RichEditFormat format, std::u16string_view text);

// Replaces the control's content with a rich-text document as it is stored (RTF bytes in the
// code page the document names), and scrolls back to the first line.
void StreamRichTextIntoRichEdit(HWND control, std::span<const std::uint8_t> rtf);

}  // namespace kesto
