#pragma once

// The console ending of an installation step that failed without a decision to take.

#include <cstdint>
#include <string_view>

namespace kesto {

// Prints "ERROR: " + text, "Aborting..." and an empty line, and ends the run with SilentExit(code).
[[noreturn]] void EndRunWithError(std::u16string_view text, std::uint32_t exitCode);

}  // namespace kesto
