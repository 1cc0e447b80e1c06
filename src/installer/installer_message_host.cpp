#include "installer/installer_message.h"

namespace kesto {

// The Linux build of the portable code has no display: a box can never be shown, as on a Windows
// session without one.
int ShowInstallerMessage(std::uint32_t, std::u16string_view) { return -1; }

}  // namespace kesto
