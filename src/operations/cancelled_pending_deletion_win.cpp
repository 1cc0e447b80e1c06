/*
 * Cancels the restart deletions pending for a path and remembers which entries went, so that a
 * rollback can put them back. Both calls share one path and one list, so Restore undoes the latest
 * Cancel only.
 */
#include "operations/cancelled_pending_deletion_win.h"

#include "support/delete_on_reboot_win.h"
#include "support/out_stream.h"

namespace kesto {

void CancelledPendingDeletion::Cancel(std::u16string_view path, const ZARoz::DeleteOnRebootCalls& calls,
                                      ZARoz::PendingRenamesProbe* probe) {
  m_path = path;
  m_removed.clear();
  ZARoz::CancelDeleteOnReboot(path, calls, &m_removed, probe);
}

void CancelledPendingDeletion::Restore(const ZARoz::DeleteOnRebootCalls& calls) noexcept {
  if (m_removed.empty()) return;
  try {
    OutStream& out = StdOut();
    out.Write(u"Rollback: Restoring pending deletion of \"");
    out.Write(m_path.view());
    out.WriteLine(u"\" on reboot");
    ZARoz::RestoreCancelledDeletions(m_removed, calls);
  } catch (...) {
    // Rollback runs in destructors, often while an exception unwinds: nothing may leave it.
  }
  // Cleared even after a failed restore, so a second call does nothing.
  m_removed.clear();
}

}  // namespace kesto
