#pragma once

// CancelledPendingDeletion: the pending deletions at the next restart that an installation step
// cancelled for a path it writes (so that a file or directory an earlier uninstallation left for
// deletion survives), remembered so that a rollback puts them back where they stood in the list.

#include <string_view>
#include <vector>

#include "support/delete_on_reboot_win.h"
#include "support/nc_string.h"
#include "support/pending_renames.h"

namespace kesto {

class CancelledPendingDeletion {
 public:
  CancelledPendingDeletion() = default;
  CancelledPendingDeletion(CancelledPendingDeletion&&) noexcept = default;
  CancelledPendingDeletion& operator=(CancelledPendingDeletion&&) noexcept = default;

  // Removes every pending deletion of the path; a failure is silent and the run goes on. A step
  // that writes many paths passes its probe of the list (made with the same calls).
  void Cancel(std::u16string_view path, const ZARoz::DeleteOnRebootCalls& calls,
              ZARoz::PendingRenamesProbe* probe = nullptr);

  // Rollback: when Cancel removed anything, puts it back, printing
  //   Rollback: Restoring pending deletion of "<path>" on reboot
  // Once; never raises.
  void Restore(const ZARoz::DeleteOnRebootCalls& calls) noexcept;

  bool Empty() const noexcept { return m_removed.empty(); }

 private:
  ncstring m_path;
  std::vector<ZARoz::RemovedPendingDeletion> m_removed;
};

}  // namespace kesto
