#pragma once

// Opening a web address from the installer's dialog. A program with administrator rights does not
// open one itself: the browser it would start is whatever the user's own settings (HKCU, which the
// user and any program of the user may change) name for the address, and it would run with those
// rights. It asks the desktop's shell, which runs with the user's ordinary rights, to open it
// instead; when the desktop's shell cannot be reached, the address goes to the clipboard and the
// user is told so. Without administrator rights the address is opened as usual.

#include <windows.h>

#include <string_view>

namespace kesto {

// The calls of opening an address; tests replace them.
class WebLinkCalls {
 public:
  virtual ~WebLinkCalls() = default;
  // Whether this process has rights its user's programs lack (ProcessIsElevated).
  virtual bool IsElevated() const;
  // ShellExecuteW(owner, "open", address): true when the shell took it.
  virtual bool OpenDirectly(HWND owner, std::u16string_view address) const;
  // The desktop shell's own ShellExecute (IShellWindows, SWC_DESKTOP, its folder view's
  // IShellDispatch2), which starts the program in the desktop shell's process, with its rights.
  virtual bool OpenThroughDesktopShell(std::u16string_view address) const;
  // The address as Unicode text on the clipboard: true when it is there.
  virtual bool CopyToClipboard(HWND owner, std::u16string_view address) const;
  // A message box with the information icon, owned by owner, with the owner's caption.
  virtual void Tell(HWND owner, std::u16string_view text) const;

  static const WebLinkCalls& System();
};

enum class WebLinkOutcome {
  kOpened,               // by this process (it has no rights its user lacks)
  kOpenedByDesktopShell,
  kCopied,               // to the clipboard, and the user told
  kNotOpened,            // the user told the address (without rights of its own: the shell refused)
};

inline constexpr std::u16string_view kWebLinkCopiedText =
    u"The installer runs with administrator rights and does not open web pages itself. The address was copied to "
    u"the clipboard; paste it into your web browser:\n\n";
inline constexpr std::u16string_view kWebLinkNotOpenedText =
    u"The installer runs with administrator rights and does not open web pages itself. Please open this address in "
    u"your web browser:\n\n";

WebLinkOutcome OpenWebLink(HWND owner, std::u16string_view address, const WebLinkCalls& calls = WebLinkCalls::System());

}  // namespace kesto
