#pragma once

namespace kesto {

// Version of the installer's support library, named in ensure-check reports.
inline constexpr const char* kSupportLibraryVersion = "9.69";

}  // namespace kesto
