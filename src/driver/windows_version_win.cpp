/*
 * Fills a version structure with the wanted minimum and lets ntdll compare it with the running
 * system.
 */
#include "driver/windows_version_win.h"

namespace kesto {
namespace {

using RtlVerifyVersionInfoFn = LONG(NTAPI*)(OSVERSIONINFOEXW*, ULONG, ULONGLONG);

}  // namespace

bool IsWindowsVersionAtLeast(DWORD major, DWORD minor, WORD servicePackMajor) {
  static const auto verify = reinterpret_cast<RtlVerifyVersionInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlVerifyVersionInfo")));
  // Without the export the answer is false, whatever the system.
  if (verify == nullptr) return false;
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  info.wServicePackMajor = servicePackMajor;
  ULONGLONG mask = 0;
  // Major is compared first and the lower parts count only on a tie, so 10.0 satisfies a minimum
  // of 6.1.
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return verify(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) == 0;
}

}  // namespace kesto
