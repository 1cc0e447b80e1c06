#pragma once

#include <cstdint>

namespace kesto {

// Ends a run whose output is already printed; the entry prints nothing more (but the usage or
// help text for codes 200, 201 and 210) and exits with the code.
struct SilentExit {
  std::uint32_t exitCode;
};

// Ends a run that started an elevated copy of the installer; the copy's exit code is the result.
struct RelaunchExit {
  std::uint32_t exitCode;
};

}  // namespace kesto
