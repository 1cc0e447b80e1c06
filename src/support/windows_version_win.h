#pragma once

#include <windows.h>

#include "support/windows_version.h"

namespace kesto {

// The version tests, asked of the kernel (RtlVerifyVersionInfo), which compatibility settings of
// the process do not mislead. Each answer is computed once per process.
bool IsWindowsVersionAtLeast(DWORD major, DWORD minor, WORD servicePackMajor);
bool IsWindowsVersionExactly(DWORD major, DWORD minor);
// The version is at least 10.0.build.
bool IsWindowsBuildAtLeast(DWORD build);

// The real Windows version with its update build revision (computed once).
WindowsVersion GetRealWindowsVersion();
// "10.0.19045.3803 64-bit".
ncstring WindowsVersionText();
bool IsWindows64Bit();

// The system functions that tell a 32-bit process whether Windows is 64-bit; a null one is missing
// on the running system.
struct Wow64Functions {
  BOOL(WINAPI* isWow64Process)(HANDLE, PBOOL) = nullptr;
  void(WINAPI* getNativeSystemInfo)(LPSYSTEM_INFO) = nullptr;
  void(WINAPI* getSystemInfo)(LPSYSTEM_INFO) = nullptr;
};
// The answer of IsWindows64Bit for a 32-bit process: IsWow64Process on the current process (missing
// means no); when that call fails, the native processor architecture (GetNativeSystemInfo, or
// GetSystemInfo when it is missing) is AMD64.
bool IsWindows64BitFor32BitProcess(const Wow64Functions& functions);

// The running system as a VersionSource.
VersionSource& SystemVersionSource();

}  // namespace kesto
