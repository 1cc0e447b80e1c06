#include "upgrade/uninstaller.h"

#include "driver/not_built.h"

namespace kesto {

void Uninstaller::Run() { StepNotBuilt(u"the replacement of an existing installation"); }

}  // namespace kesto
