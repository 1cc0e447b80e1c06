#pragma once

#include "operations/event_log_win.h"

namespace kesto {

// The product run function: puts the installation together in its fixed order. Returns normally
// on success (exit code 0) or ends by an exception that the entry turns into an exit code. The
// installation reports its start to the Event Log writer (which reports the end when it goes).
void RunInstaller(WriteToEventLog& eventLog);

}  // namespace kesto
