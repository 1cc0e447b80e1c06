/*
 * Shows a message box over the main window held in the shared state and returns the button chosen.
 */
#include <windows.h>

#include "driver/installer_message.h"
#include "driver/installer_state.h"

namespace kesto {

int ShowInstallerMessage(std::uint32_t flags, std::u16string_view text) {
  const InstallerState& state = InstallerState::Get();
  const ncstring title = state.m_productTitle + u" Installer";
  // MessageBoxW needs a terminated string, which a view does not promise, hence the copy.
  const ncstring body(text);
  const int result = MessageBoxW(static_cast<HWND>(state.m_mainWindow), reinterpret_cast<const wchar_t*>(body.c_str()),
                                 reinterpret_cast<const wchar_t*>(title.c_str()), flags);
  return result;
}

}  // namespace kesto
