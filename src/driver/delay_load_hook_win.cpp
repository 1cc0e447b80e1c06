// The installer's delay-loaded libraries (cmake/DelayImports.cmake) are loaded through this hook:
// the runtime's delay-load helper calls it before it would load a library by name
// (support/delay_load_win.h).
//
// This file is linked into the installer itself, not into the library: the linker must see the
// hook's definition before it searches the runtime, which has an empty one.

#include "support/delay_load_win.h"

extern "C" {
PfnDliHook __pfnDliNotifyHook2 = kesto::NotifyDelayLoad;
}
