#pragma once

#include <windows.h>

namespace kesto {

// GetTickCount64 where the system has it (Windows 6.0 and later), looked up at run time; elsewhere
// GetTickCount carried on to 64 bits (ExtendedTickCount). Neither changes the thread's last error.
ULONGLONG WINAPI TickCount64() noexcept;

// GetTickCount carried on to 64 bits, one count for the whole process (AdvanceSharedTickCount).
// Until its first call it counts from the 32-bit reading as it is, so on a system up for more than
// 49.7 days it is behind GetTickCount64 by a multiple of 2^32; callers use it for intervals.
ULONGLONG ExtendedTickCount() noexcept;

}  // namespace kesto
