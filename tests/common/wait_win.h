#pragma once

// Waiting on a condition with a deadline, the one way tests wait for something another thread or
// process does: never a fixed sleep that a busy machine outlasts.

#include <windows.h>

#include <functional>

namespace kesto::testing {

// Checks the condition every pollMs until it holds (true) or timeoutMs have passed (false).
inline bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs, DWORD pollMs = 10) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() - start >= timeoutMs) return condition();
    Sleep(pollMs);
  }
}

}  // namespace kesto::testing
