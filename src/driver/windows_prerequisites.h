#pragma once

// The prerequisite check of the running Windows: what the installer refuses, and the question that
// lets an interactive user go on all the same.

#include "installer/error_policy.h"
#include "support/windows_version.h"

namespace kesto {

// The prerequisite check: Windows Vista or later, and no Windows 10 before build 14393. A failure
// goes through HandlePrerequisiteFailure (exit code 130 unless passed over).
void CheckWindowsVersion(VersionSource& source, const MessagePrompt& prompt);

}  // namespace kesto
