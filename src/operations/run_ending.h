#pragma once

// Console endings of failed installation steps.

#include <cstdint>
#include <string_view>

namespace kesto {

// Prints "ERROR: " + text, "Aborting..." and an empty line, and ends the run with SilentExit(code).
[[noreturn]] void EndRunWithError(std::u16string_view text, std::uint32_t exitCode);

// The ending of a decision that could pass a failure over: "ERROR: " or "Warning: " + text. A
// warning sets warning bit 1 and returns. An error adds the "-force" note (unless the run is
// interactive or has an "-abortOnWarning" mask), then "Aborting..." and an empty line, and ends
// the run with SilentExit(code).
void EndDecision(bool abort, std::u16string_view text, std::uint32_t exitCode);

}  // namespace kesto
