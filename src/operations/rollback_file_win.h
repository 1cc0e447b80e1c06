#pragma once

// Undoing the creation of a file, for every operation that writes files (the single-file write and
// the payload extractor).

#include <string_view>

#include "support/kernel_objects_win.h"

namespace kesto {

// Removes a file the installation created, reporting on the console:
//   Rollback: Removing previously created file "<path>"
// and, when the file cannot be deleted now,
//   Rollback: Removing file failed: DeleteFile(): Windows error <code>: <text>
//   Rollback: Scheduling file deletion on reboot
// after which the file is registered for deletion at the next restart. Never raises a failure of
// its own to the caller: the console lines are the only report. A file created with file system
// redirection off (redirectionOff) is deleted with it off too, so that under WOW64 the same file
// goes. `calls` is the system's outside tests. Returns whether the file is gone now.
bool RollBackCreatedFile(std::u16string_view path,
                         const ZARoz::SafeModifyCalls& calls = ZARoz::SafeModifyCalls::System(),
                         bool redirectionOff = false) noexcept;

}  // namespace kesto
