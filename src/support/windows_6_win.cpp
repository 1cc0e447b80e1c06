/*
 * Caches one kernel-backed version test in a function-local static, initialised thread-safely.
 */
#include "support/windows_6_win.h"

#include "support/windows_version_win.h"

namespace ZARoz {

bool IsWindows6OrLater() {
  static const bool answer = kesto::IsWindowsVersionAtLeast(6, 0, 0);
  return answer;
}

}  // namespace ZARoz
