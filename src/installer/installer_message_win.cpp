#include <windows.h>

#include "installer/installer_message.h"
#include "installer/installer_state.h"
#include "ui/msg_box_win.h"

namespace kesto {

int ShowInstallerMessage(std::uint32_t flags, std::u16string_view text) {
  try {
    int result;
    DWORD error;
    {
      const InstallerState& state = InstallerState::Get();
      const ncstring title = state.m_productTitle + u" Installer";
      result = ShowMsgBox(static_cast<HWND>(state.m_mainWindow), flags, text, title);
      error = GetLastError();
    }
    SetLastError(error);
    return result;
  } catch (...) {
    // A report that cannot be shown (its text cannot be converted, memory ran out) is no answer.
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return -1;
  }
}

}  // namespace kesto
