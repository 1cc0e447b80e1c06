/*
 * Copies the text into a movable global block and hands that block to the clipboard; a failed step
 * throws before the next one starts.
 */
#include "ui/clipboard_win.h"

#include <cstring>

#include "support/exceptions.h"
#include "support/scoped_handle_win.h"

namespace kesto {
namespace {

[[noreturn]] void Fail(const char16_t* call) { throw WinApiError(GetLastError(), call); }

}  // namespace

void ClipboardWriteT(HWND owner, std::u16string_view text) {
  const UniqueClipboard clipboard = UniqueClipboard::Open(owner);
  if (!clipboard) Fail(u"ClipboardWriteT: OpenClipboard()");
  if (!EmptyClipboard()) Fail(u"ClipboardWriteT: EmptyClipboard()");
  // The extra unit holds the terminator that CF_UNICODETEXT requires: "ab" takes 6 bytes, an empty
  // text 2.
  const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
  UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!block) Fail(u"ClipboardWriteT: GlobalAlloc()");
  void* data = GlobalLock(block.Get());
  if (data == nullptr) Fail(u"ClipboardWriteT: GlobalLock()");
  std::memcpy(data, text.data(), text.size() * sizeof(char16_t));
  static_cast<char16_t*>(data)[text.size()] = u'\0';
  // The block must be unlocked before the clipboard takes it over.
  GlobalUnlock(block.Get());
  // Ownership passes only on success, so after a failure the block still belongs to its wrapper.
  if (SetClipboardData(CF_UNICODETEXT, block.Get()) == nullptr) Fail(u"ClipboardWriteT: SetClipboardData()");
  // The clipboard owns the block from now on.
  static_cast<void>(block.Release());
}

}  // namespace kesto
