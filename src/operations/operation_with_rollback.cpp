/*
 * Rollback is wanted only while the operation is uncommitted and m_noRollback is unset.
 */
#include "operations/operation_with_rollback.h"

#include "installer/installer_state.h"

namespace kesto {

bool OperationWithRollback::RollbackWanted() const { return !Committed() && !InstallerState::Get().m_noRollback; }

}  // namespace kesto
