#pragma once

namespace kesto {

// The product run function: puts the installation together in its fixed order. Returns normally
// on success (exit code 0) or ends by an exception that the entry turns into an exit code.
void RunInstaller();

}  // namespace kesto
