// Imports of the static C++ runtime that not every supported Windows has, answered by the program
// itself. The thread library (winpthreads, under std::mutex and the guards of function-local
// statics) calls GetTickCount64 through its import pointer; defining that pointer here keeps the
// function out of the import table, where a system without it (Windows XP) would refuse to load
// the program before it could say that the Windows version is too old. The pointer leads to
// TickCount64, which uses the system's GetTickCount64 when there is one.
//
// This file is linked into the programs themselves, not into the library: the linker must see the
// pointer before it searches kernel32's import library.

#include "support/tick_count_win.h"

using TickCount64Fn = ULONGLONG(WINAPI*)();

#if defined(_WIN64)
extern "C" TickCount64Fn kestoGetTickCount64Import asm("__imp_GetTickCount64");
#else
extern "C" TickCount64Fn kestoGetTickCount64Import asm("__imp__GetTickCount64@0");
#endif
extern "C" {
TickCount64Fn kestoGetTickCount64Import = &kesto::TickCount64;
}
