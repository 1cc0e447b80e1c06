/*
 * Undoes or commits what was changed around one written file; resetting replaced keeps a later
 * call from handling it again.
 */
#include "operations/file_write_undo_win.h"

#include "operations/rollback_file_win.h"

namespace kesto {

void FileWriteUndo::RollBack(std::u16string_view path, bool created, bool redirectionOff,
                             const FileWriteCalls& calls) noexcept {
  // With nothing created the path counts as cleared, and PutBack is told so.
  const bool removed = !created || RollBackCreatedFile(path, calls, redirectionOff);
  if (replaced) replaced->PutBack(removed, calls);
  replaced.reset();
  cancelled.Restore(calls);
}

void FileWriteUndo::Keep(const FileWriteCalls& calls) noexcept {
  if (replaced) replaced->Discard(calls);
  replaced.reset();
}

}  // namespace kesto
