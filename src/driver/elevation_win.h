#pragma once

#include "driver/elevation.h"

namespace kesto {

// Whether the process token is an enabled member of the built-in Administrators group. False
// when the test could not be made (the reason is added to the context).
bool NoCrtIsElevatedAdmin(bool& result, OpCx& context);

// ElevateIfNeeded with the process's own rights test and the installer's message box.
void ElevateIfNeeded(bool interactive, bool relaunchAllowed, const ExitCodeSummaryFunction& summary);

}  // namespace kesto
