#pragma once

#include <cstdint>
#include <functional>

#include "driver/entry_handlers.h"
#include "operations/event_log_win.h"

namespace kesto {

using RunFunction = std::function<void()>;
// The installer's run function, given the run's Event Log writer.
using InstallerRunFunction = std::function<void(WriteToEventLog& eventLog)>;

// The process entry: crash reporting around the entry body, the debugger's key press at the end.
// The Event Log writer lives as long as the entry body and reports the end entry when it ends.
int ProcessEntry(const InstallerRunFunction& run);

// The entry body: console size, banner, and the run inside the handler table. Returns the exit code.
std::uint32_t EntryBody(const RunFunction& run, RunReporter& reporter);

// "Installer for Halvern Kesto-9.67-69" and the notice of rights.
ncstring BannerText();

}  // namespace kesto
