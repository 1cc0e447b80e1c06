#include "ui/clipboard_win.h"

#include <cstring>

#include "support/exceptions.h"
#include "support/last_error_keeper_win.h"

namespace kesto {
namespace {

[[noreturn]] void Fail(const char16_t* call) { throw WinApiError(GetLastError(), call); }

class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner) {
    if (!OpenClipboard(owner)) Fail(u"ClipboardWriteT: OpenClipboard()");
  }
  ~OpenedClipboard() {
    LastErrorKeeper keep;
    CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
};

class GlobalBlock {
 public:
  explicit GlobalBlock(std::size_t size) : m_block(GlobalAlloc(GMEM_MOVEABLE, size)) {
    if (m_block == nullptr) Fail(u"ClipboardWriteT: GlobalAlloc()");
  }
  ~GlobalBlock() {
    if (m_block) {
      LastErrorKeeper keep;
      GlobalFree(m_block);
    }
  }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  HGLOBAL Get() const { return m_block; }
  // The clipboard owns the block from now on.
  void Release() { m_block = nullptr; }

 private:
  HGLOBAL m_block;
};

}  // namespace

void ClipboardWriteT(HWND owner, std::u16string_view text) {
  OpenedClipboard clipboard(owner);
  if (!EmptyClipboard()) Fail(u"ClipboardWriteT: EmptyClipboard()");
  const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
  GlobalBlock block(bytes);
  void* data = GlobalLock(block.Get());
  if (data == nullptr) Fail(u"ClipboardWriteT: GlobalLock()");
  std::memcpy(data, text.data(), text.size() * sizeof(char16_t));
  static_cast<char16_t*>(data)[text.size()] = u'\0';
  GlobalUnlock(block.Get());
  if (SetClipboardData(CF_UNICODETEXT, block.Get()) == nullptr) Fail(u"ClipboardWriteT: SetClipboardData()");
  block.Release();
}

}  // namespace kesto
