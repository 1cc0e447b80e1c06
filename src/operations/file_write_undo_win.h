#pragma once

// FileWriteUndo: what an installation changed around one file it writes, besides the file itself
// (the pending deletions of its path that it cancelled, the existing file it moved aside), and
// the one order in which a rollback undoes it all.

#include <windows.h>

#include <memory>
#include <optional>
#include <string_view>

#include "operations/cancelled_pending_deletion_win.h"
#include "operations/replaced_file_win.h"

namespace kesto {

struct FileWriteUndo {
  CancelledPendingDeletion cancelled;
  std::optional<ReplacedFile> replaced;

  // Rollback of the file at `path`: removes it when it was created (scheduled for deletion at the
  // next restart when it cannot be removed; with redirection off when it was created so), puts
  // back the file it replaced, then the cancelled deletions. Never raises.
  void RollBack(std::u16string_view path, bool created, bool redirectionOff,
                const FileWriteCalls& calls) noexcept;

  // Commit: deletes the replaced file (at the next restart when it is in use).
  void Keep(const FileWriteCalls& calls) noexcept;
};

}  // namespace kesto
