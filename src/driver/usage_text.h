#pragma once

#include "support/nc_string.h"

namespace kesto {

// Printed after a usage error (and inside the full text).
const ncstring& ShortUsageText();
// Printed for "-?", "-h" and "-help".
const ncstring& FullUsageText();

}  // namespace kesto
