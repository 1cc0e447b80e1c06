/*
 * Passes the installer's run function to the process entry and returns its exit code.
 */
#include "driver/entry_win.h"
#include "driver/run_installer.h"

int wmain() { return kesto::ProcessEntry(kesto::RunInstaller); }
