#include "driver/run_installer.h"

#include "driver/not_built.h"

namespace kesto {

void RunInstaller() {
  // 1. The Windows version line.
  StepNotBuilt(u"the Windows version report (first step of the run)");
}

}  // namespace kesto
