#pragma once

// MakeInstallDir: creates a directory, creating missing parent directories first, and removes the
// directories it created when the installation is rolled back (the directory before its parent).
// The extract-only run uses it for the target directory; the installation through the secured
// directory creation, which passes security attributes and option bits.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "installer/error_policy.h"
#include "operations/cancelled_pending_deletion_win.h"
#include "operations/operation_with_rollback.h"
#include "support/delete_on_reboot_win.h"
#include "support/nc_string.h"

namespace kesto {

// Option bits of MakeInstallDir (other bits are ignored).
inline constexpr std::uint32_t kDirMustBeEmpty = 0x01;       // an existing directory must be empty
inline constexpr std::uint32_t kDirNoParents = 0x02;         // do not create missing parents
inline constexpr std::uint32_t kDirParentsUnsecured = 0x04;  // parents without the security attributes
inline constexpr std::uint32_t kDirNotInJournal = 0x08;      // no "-delDir=" entry

// The system's calls of the deletions at the next restart, shared without ownership (they live as
// long as the process).
std::shared_ptr<const ZARoz::DeleteOnRebootCalls> SharedDeleteOnRebootCalls();

class MakeInstallDir : public OperationWithRollback {
 public:
  // Does all the work, printing "Creating directory "<path>"": creates the missing parents (unless
  // kDirNoParents), then the directory with the security attributes (may be null), appends its
  // "-delDir=" entry, and cancels any pending deletion of the path at the next restart. Ends the
  // run with exit code 101 (the path is not a directory), 102 (the directory could not be created)
  // or 103 (kDirMustBeEmpty and the directory holds something, unless passed over by "-force" or
  // the user).
  //
  // existingAtCheck, when not empty, is the deepest level of the path that existed when the
  // directory was checked: every level below it must be created by this run. A creation fails
  // when the level exists by then (another program made it meanwhile, unchecked), and what was
  // created must be a plain directory when looked at through a handle (not a link put in its
  // place); either ends the run with exit code 108.
  MakeInstallDir(std::u16string_view path, SECURITY_ATTRIBUTES* security, std::uint32_t options,
                 MessagePrompt prompt = InstallerPrompt(),
                 std::shared_ptr<const ZARoz::DeleteOnRebootCalls> calls = SharedDeleteOnRebootCalls(),
                 std::u16string_view existingAtCheck = {});
  // Uncommitted (and without "-noRollback"): removes the directory when this object created it,
  // or schedules it for deletion at the next restart when it cannot be removed, and puts back the
  // pending deletions of the path that it cancelled; then the parent operation does the same for
  // its directory.
  ~MakeInstallDir();

  // Keeps this directory and every parent this object created.
  void Commit() override;

  const ncstring& Path() const noexcept { return m_path; }
  bool Created() const noexcept { return m_created; }
  // The operation that created the missing parent; null when none was needed.
  const MakeInstallDir* ParentOperation() const noexcept { return m_parent.get(); }

 private:
  void NotEmptyDecision();
  void RemoveCreatedDirectory() noexcept;

  const MessagePrompt m_prompt;
  const std::shared_ptr<const ZARoz::DeleteOnRebootCalls> m_calls;
  ncstring m_path;
  bool m_created = false;
  CancelledPendingDeletion m_cancelled;
  std::unique_ptr<MakeInstallDir> m_parent;
};

}  // namespace kesto
