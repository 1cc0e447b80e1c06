#pragma once

#include <cstdint>
#include <functional>

#include "driver/entry_handlers.h"
#include "support/crash_dump_win.h"
#include "operations/event_log_win.h"

namespace kesto {

using RunFunction = std::function<void()>;
// The installer's run function, given the run's Event Log writer.
using InstallerRunFunction = std::function<void(WriteToEventLog& eventLog)>;

// Whether the crash-dump tool beside the program may be started: always by a process without
// elevation (it runs with its user's rights anyway); by an elevated one only when the path hijack
// analysis finds that nobody but the system's trusted principals can change the folder.
bool DumpToolFolderIsSafe(std::u16string_view folder);

// The process entry: crash reporting around the entry body, the debugger's key press at the end.
// The Event Log writer lives as long as the entry body and reports the end entry when it ends.
// The check decides whether the crash-dump tool beside the program is used (test programs give
// their own).
int ProcessEntry(const InstallerRunFunction& run, const DumpToolFolderCheck& dumpToolCheck = DumpToolFolderIsSafe);

// The entry body: console size, banner, and the run inside the handler table. Returns the exit code.
std::uint32_t EntryBody(const RunFunction& run, RunReporter& reporter);

// "Installer for Halvern Kesto-9.67-69" and the notice of rights.
ncstring BannerText();

}  // namespace kesto
