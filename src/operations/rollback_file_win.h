#pragma once

// Undoing the creation of a file, for every operation that writes files (the single-file write and
// the payload extractor).

#include <windows.h>

#include <memory>
#include <string_view>

#include "support/delete_on_reboot_win.h"

namespace kesto {

// The calls of one file write's undo: deleting and moving the written file and the one it
// replaced, with the calls of the deletions at the next restart (scheduled when a file cannot go
// now, cancelled and restored for the path written) and the WOW64 redirection they are made
// under. A test of one file write fakes this one object (the extractor's ExtractedFileCalls
// derives from it).
class FileWriteCalls : public ZARoz::DeleteOnRebootCalls {
 public:
  // DeleteFileW.
  virtual BOOL RemoveFile(LPCWSTR path) const;
  // MoveFileExW.
  virtual BOOL RenameFile(LPCWSTR from, LPCWSTR to, DWORD flags) const;

  static const FileWriteCalls& System();
  // The system's calls for an operation that keeps its calls (never destroyed: process-wide).
  static std::shared_ptr<const FileWriteCalls> Shared();
};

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
                         const FileWriteCalls& calls = FileWriteCalls::System(),
                         bool redirectionOff = false) noexcept;

}  // namespace kesto
