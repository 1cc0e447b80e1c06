#pragma once

#include <cstdint>
#include <string_view>

namespace kesto {

// The installer's message box: title m_productTitle + " Installer", owner m_mainWindow, the text
// and MessageBox-style flags (message_flags.h). Returns the button pressed; a box that could not
// be shown returns -1 and keeps the last-error value of the failure.
int ShowInstallerMessage(std::uint32_t flags, std::u16string_view text);

}  // namespace kesto
