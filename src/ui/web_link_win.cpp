/*
 * Opens a web address by a route that depends on the rights of the process. OpenWebLink asks
 * IsElevated first: without elevation it calls OpenDirectly and is done. With elevation it tries
 * the desktop's shell, then the clipboard, and finally just shows the address, each step running
 * only when the one before failed. The small owner classes release COM pointers and strings on
 * every early return.
 */
#include "ui/web_link_win.h"

#include <exdisp.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>

#include "support/exceptions.h"
#include "support/nc_string.h"
#include "support/process_elevation_win.h"
#include "support/win_text_win.h"
#include "ui/clipboard_win.h"
#include "ui/msg_box_win.h"

namespace kesto {
namespace {

// A COM interface pointer released when it goes.
template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (m_pointer != nullptr) m_pointer->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // Hands out the slot for a call to fill. It must still be empty, as a pointer already held would
  // be overwritten without a Release.
  Interface** Put() noexcept { return &m_pointer; }
  void** PutVoid() noexcept { return reinterpret_cast<void**>(&m_pointer); }
  Interface* operator->() const noexcept { return m_pointer; }
  explicit operator bool() const noexcept { return m_pointer != nullptr; }

 private:
  Interface* m_pointer = nullptr;
};

// A BSTR freed when it goes.
class Bstr {
 public:
  // The length is passed explicitly, so the text needs no terminator of its own. The result is
  // null when memory runs out, which the user of Get has to check.
  explicit Bstr(std::u16string_view text) : m_text(SysAllocStringLen(WinText(ncstring(text)), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(m_text); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR Get() const noexcept { return m_text; }

 private:
  BSTR m_text;
};

}  // namespace

bool WebLinkCalls::IsElevated() const { return ProcessIsElevated(); }

bool WebLinkCalls::OpenDirectly(HWND owner, std::u16string_view address) const {
  const ncstring text(address);
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", WinText(text), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a value above 32 on success; smaller ones are error codes.
  return result > 32;
}

// Walks from the list of shell windows to the desktop window, its browser, its view and that
// view's automation object, whose application object offers ShellExecute. Any failing step returns
// false, and OpenWebLink falls back to the clipboard. The calling thread needs COM initialised.
bool WebLinkCalls::OpenThroughDesktopShell(std::u16string_view address) const {
  ComPtr<IShellWindows> windows;
  if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.PutVoid()))) {
    return false;
  }
  VARIANT desktop;
  VariantInit(&desktop);
  desktop.vt = VT_I4;
  desktop.lVal = CSIDL_DESKTOP;
  VARIANT empty;
  VariantInit(&empty);
  long window = 0;
  ComPtr<IDispatch> found;
  // Compared with S_OK because S_FALSE, which SUCCEEDED would accept, means that no such window
  // was found.
  if (windows->FindWindowSW(&desktop, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, found.Put()) != S_OK || !found) {
    return false;
  }
  ComPtr<IServiceProvider> services;
  if (FAILED(found->QueryInterface(IID_IServiceProvider, services.PutVoid()))) return false;
  ComPtr<IShellBrowser> browser;
  if (FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.PutVoid()))) return false;
  ComPtr<IShellView> view;
  if (FAILED(browser->QueryActiveShellView(view.Put())) || !view) return false;
  ComPtr<IDispatch> background;
  if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.PutVoid()))) return false;
  ComPtr<IShellFolderViewDual> folderView;
  if (FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.PutVoid()))) return false;
  ComPtr<IDispatch> application;
  if (FAILED(folderView->get_Application(application.Put())) || !application) return false;
  ComPtr<IShellDispatch2> shell;
  if (FAILED(application->QueryInterface(IID_IShellDispatch2, shell.PutVoid()))) return false;
  const Bstr file(address);
  if (file.Get() == nullptr) return false;
  // An empty VARIANT leaves the optional arguments, such as the verb and the directory, at their
  // defaults. It owns nothing, so it needs no clearing.
  VARIANT none;
  VariantInit(&none);
  return SUCCEEDED(shell->ShellExecute(file.Get(), none, none, none, none));
}

bool WebLinkCalls::CopyToClipboard(HWND owner, std::u16string_view address) const {
  try {
    // A WException becomes false, so the caller can show the address instead; other exceptions
    // pass through.
    ClipboardWriteT(owner, address);
    return true;
  } catch (const WException&) {
    return false;
  }
}

void WebLinkCalls::Tell(HWND owner, std::u16string_view text) const {
  wchar_t caption[256] = {};
  // At most 255 characters of the caption fit beside the terminator. Without an owner, or when it
  // has no text, the caption is empty.
  const int length = owner != nullptr ? GetWindowTextW(owner, caption, 256) : 0;
  ShowMsgBox(owner, MB_ICONINFORMATION, text, FromWinText(caption, static_cast<std::size_t>(length > 0 ? length : 0)));
}

const WebLinkCalls& WebLinkCalls::System() {
  // Created on the first call and kept until the program ends, so links may hold its address.
  static const WebLinkCalls calls;
  return calls;
}

WebLinkOutcome OpenWebLink(HWND owner, std::u16string_view address, const WebLinkCalls& calls) {
  if (!calls.IsElevated()) {
    // The user's own rights: the user's own settings decide, as for any program of the user.
    return calls.OpenDirectly(owner, address) ? WebLinkOutcome::kOpened : WebLinkOutcome::kNotOpened;
  }
  if (calls.OpenThroughDesktopShell(address)) return WebLinkOutcome::kOpenedByDesktopShell;
  if (calls.CopyToClipboard(owner, address)) {
    // The joined text is a temporary that lives until Tell returns, long enough for the view
    // passed to it.
    calls.Tell(owner, (ncstring(kWebLinkCopiedText) + address).view());
    return WebLinkOutcome::kCopied;
  }
  calls.Tell(owner, (ncstring(kWebLinkNotOpenedText) + address).view());
  return WebLinkOutcome::kNotOpened;
}

}  // namespace kesto
