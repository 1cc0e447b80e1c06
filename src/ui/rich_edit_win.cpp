/*
 * Loads the rich edit library once per RichEditLibrary object and fills rich edit controls from
 * memory. Both stream functions go through StreamIn, which hands the control a callback that
 * copies the bytes piece by piece, and then scroll to the top. Load keeps the first outcome under
 * m_lock, so later calls repeat it.
 */
#include "ui/rich_edit_win.h"

#include <richedit.h>

#include <cstring>

#include "support/exceptions.h"
#include "support/nc_string.h"
#include "support/system_paths_win.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

// A read position over memory owned by the caller; position never exceeds size.
struct StreamSource {
  const BYTE* data;
  std::size_t size;
  std::size_t position;
};

DWORD CALLBACK ReadStream(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* read) {
  auto* source = reinterpret_cast<StreamSource*>(cookie);
  // The last piece may be short, and a count of 0 ends the stream: 10,000 bytes asked for in
  // pieces of 4,096 give 4,096, 4,096, 1,808 and 0.
  const std::size_t left = source->size - source->position;
  const std::size_t count = left < static_cast<std::size_t>(wanted) ? left : static_cast<std::size_t>(wanted);
  std::memcpy(buffer, source->data + source->position, count);
  source->position += count;
  *read = static_cast<LONG>(count);
  return 0;
}

void StreamIn(HWND control, WPARAM format, const void* data, std::size_t size) {
  // A local is enough, because EM_STREAMIN makes all its callback calls before SendMessageW
  // returns.
  StreamSource source{static_cast<const BYTE*>(data), size, 0};
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
  stream.pfnCallback = ReadStream;
  SendMessageW(control, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
}

}  // namespace

RichEditLibrary::RichEditLibrary(LoadFunction load) : m_load(std::move(load)) {}

bool RichEditLibrary::Load() {
  // Held during the load too, so a second thread waits for the outcome instead of starting its own
  // attempt.
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_tried) {
    m_tried = true;
    const char16_t* failedCall = u"GetSystemDirectoryW()";
    DWORD error = 0;
    ncstring path = SystemDirectory(&error);
    if (!path.empty()) {
      path += u"\\Msftedit.dll";
      m_module = m_load(WinText(path));
      error = GetLastError();
      failedCall = u"LoadLibraryExW()";
    }
    if (m_module == nullptr) {
      // A failure that left no error code is kept as ERROR_GEN_FAILURE, so Error() is not 0 after
      // it.
      m_error = error != 0 ? error : ERROR_GEN_FAILURE;
      m_errorText = ncstring(WinApiError(m_error, failedCall).Description());
    }
  }
  if (m_module == nullptr) SetLastError(m_error);
  return m_module != nullptr;
}

DWORD RichEditLibrary::Error() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_error;
}

ncstring RichEditLibrary::ErrorText() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_errorText;
}

RichEditLibrary& RichEdit50Library() {
  // Kept to the end of the process, with the library: windows of its class may live until then.
  static RichEditLibrary* library =
      new RichEditLibrary([](const wchar_t* path) { return LoadLibraryExW(path, nullptr, kRichEditLoadFlags); });
  return *library;
}

bool LoadRichEdit50Library() { return RichEdit50Library().Load(); }

namespace {

void ScrollToFirstLine(HWND control) {
  SendMessageW(control, EM_SETSEL, 0, 0);
  const LRESULT firstVisible = SendMessageW(control, EM_GETFIRSTVISIBLELINE, 0, 0);
  if (firstVisible > 0) SendMessageW(control, EM_LINESCROLL, 0, -firstVisible);
}

}  // namespace

void StreamRichTextIntoRichEdit(HWND control, std::span<const std::uint8_t> rtf) {
  StreamIn(control, SF_RTF, rtf.data(), rtf.size());
  ScrollToFirstLine(control);
}

void StreamTextIntoRichEdit(HWND control, RichEditFormat format, std::u16string_view text) {
  if (DecideRichEditFormat(text, format) == RichEditFormat::kRich) {
    // Converted before anything is streamed, so if the conversion throws, the control keeps its
    // old content.
    const ncnstring rich = RichTextForStreamIn(text);  // wiped when released
    // With SF_USECODEPAGE the high word of the format carries the code page, here UTF-8.
    constexpr WPARAM kRtfUtf8 = (static_cast<WPARAM>(CP_UTF8) << 16) | SF_USECODEPAGE | SF_RTF;
    StreamIn(control, kRtfUtf8, rich.data(), rich.size());
  } else {
    // StreamIn counts bytes, not characters: 5 UTF-16 units are 10 bytes.
    StreamIn(control, SF_TEXT | SF_UNICODE, text.data(), text.size() * sizeof(char16_t));
  }
  ScrollToFirstLine(control);
}

}  // namespace kesto
