#pragma once

namespace ZARoz {

// Whether Windows is 6.0 or later (major, minor and service pack compared with 6.0.0), asked once
// per process and kept.
bool IsWindows6OrLater();

}  // namespace ZARoz
