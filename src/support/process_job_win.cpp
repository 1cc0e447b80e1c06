/*
 * Wraps a Windows job object; when its creation fails, the constructor stays silent and the later
 * calls report it.
 */
#include "support/process_job_win.h"

namespace kesto {

ProcessJob::ProcessJob() : m_job(CreateJobObjectW(nullptr, nullptr)) {}

bool ProcessJob::Assign(HANDLE process) const {
  if (!m_job) {
    // No system call has failed here, so the error is set by hand for callers reading
    // GetLastError.
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return AssignProcessToJobObject(m_job.Get(), process) != FALSE;
}

std::optional<DWORD> ProcessJob::ActiveProcesses() const {
  if (!m_job) return std::nullopt;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION information{};
  if (!QueryInformationJobObject(m_job.Get(), JobObjectBasicAccountingInformation, &information, sizeof(information),
                                 nullptr)) {
    return std::nullopt;
  }
  return information.ActiveProcesses;
}

}  // namespace kesto
