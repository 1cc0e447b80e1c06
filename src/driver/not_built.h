#pragma once

#include <string_view>

#include "driver/install_error.h"

namespace kesto {

// Ends the run at a step this build does not contain yet, naming the step. Never reports success.
[[noreturn]] inline void StepNotBuilt(std::u16string_view step) {
  throw InstallError(ncstring(u"This build of the installer cannot continue: ") + step + u" is not available yet.", 0);
}

}  // namespace kesto
