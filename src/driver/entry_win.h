#pragma once

#include <cstdint>
#include <functional>

#include "driver/entry_handlers.h"

namespace kesto {

using RunFunction = std::function<void()>;

// The process entry: crash reporting around the entry body, the debugger's key press at the end.
int ProcessEntry(const RunFunction& run);

// The entry body: console size, banner, and the run inside the handler table. Returns the exit code.
std::uint32_t EntryBody(const RunFunction& run, RunReporter& reporter);

// "Installer for Halvern Kesto-9.67-69" and the notice of rights.
ncstring BannerText();

}  // namespace kesto
