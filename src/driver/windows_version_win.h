#pragma once

#include <windows.h>

namespace kesto {

// Whether the running Windows is at least major.minor with at least the given service pack, asked
// of the kernel (RtlVerifyVersionInfo), which is not subject to compatibility shims.
bool IsWindowsVersionAtLeast(DWORD major, DWORD minor, WORD servicePackMajor);

}  // namespace kesto
