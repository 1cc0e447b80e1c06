#pragma once

#include <windows.h>

namespace kesto {

// A debugger is attached and the environment does not hold DEBUG_UNATTENDED: the run may stop
// for the person at the debugger (break, wait for a key).
inline bool DebuggerWantsAttention(bool debuggerPresent) {
  if (!debuggerPresent) return false;
  return GetEnvironmentVariableW(L"DEBUG_UNATTENDED", nullptr, 0) == 0 &&
         GetLastError() == ERROR_ENVVAR_NOT_FOUND;
}

inline bool DebuggerWantsAttention() { return DebuggerWantsAttention(IsDebuggerPresent() != FALSE); }

}  // namespace kesto
