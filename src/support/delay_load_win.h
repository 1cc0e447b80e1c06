#pragma once

// Where the installer's delay-loaded libraries come from. The delay-load helper of the runtime
// loads a library by its bare name; the installer's notification hook answers that request first,
// with the library loaded by its full path in the system directory, so that a library of that name
// in the program's folder or the current directory is never taken, whatever the search order of
// the system. The helper asks by name itself only when the hook found nothing (a library missing
// from the system directory), and then finds only what the process's restricted search order
// (support/dll_search_win.h) allows.

#include <windows.h>

#include <delayimp.h>

namespace kesto {

// The notification hook: for dliNotePreLoadLibrary, the library of that plain file name (no
// folder, no drive; ASCII) loaded from the system directory, or null; null for every other
// notification. Throws nothing; keeps the thread's last error.
FARPROC WINAPI NotifyDelayLoad(unsigned notification, PDelayLoadInfo info) noexcept;

}  // namespace kesto
