#pragma once

namespace kesto {

// The prerequisite check against the running Windows, asking in the installer's message box.
void CheckWindowsVersion();

}  // namespace kesto
