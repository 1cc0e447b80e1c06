/*
 * Schedules a path for deletion at the next restart, takes such entries out of the pending list
 * and puts them back. A path is brought to its absolute long form once, when CDeleteOnReboot is
 * built, and that form serves both the folder check and the match against the list. Cancelling
 * first asks a PendingRenamesProbe whether the list can hold anything, and only then starts the
 * guarded registry change. The free functions at the end turn a WException into false; other
 * exceptions pass through.
 */
#include "support/delete_on_reboot_win.h"

#include "support/datavect.h"
#include "support/exceptions.h"
#include "support/file_system_win.h"
#include "support/guard_name.h"
#include "support/dll_loader_win.h"
#include "support/pending_renames.h"
#include "support/system_paths_win.h"
#include "support/temp_dir_win.h"
#include "support/user_writable_folders.h"
#include "support/win_text_win.h"

namespace ZARoz {
namespace {

// The absolute long form of the path, as far as it can be had.
ncstring NormalizePath(std::u16string_view path) {
  ncstring absolute(path);
  {
    ncstring made;
    CPathMakeAbs makeAbs(made, path);
    if (makeAbs.Succeeded()) absolute = std::move(made);
  }
  kesto::datavect<wchar_t> field(263);
  for (;;) {
    // On success the result is the length without the terminator, and for a short buffer the
    // needed size with it, so a result below usable means the text fitted. A needed size of 300
    // gives a field of 302 and a usable 301, and the next call returns 299. The loop covers a path
    // that grows between two calls.
    const DWORD usable = static_cast<DWORD>(field.size() - 1);
    const DWORD result = GetLongPathNameW(WinText(absolute), field.data(), usable);
    // Also the way out for a path that does not exist: it keeps its absolute form, or the given
    // one.
    if (result == 0) return absolute;
    if (result < usable) return ncstring(kesto::FromWinText(field.data(), result));
    field = kesto::datavect<wchar_t>(static_cast<std::size_t>(result) + 2);
  }
}

class SystemDeleteOnRebootCalls final : public DeleteOnRebootCalls {};

}  // namespace

BOOL DeleteOnRebootCalls::MoveFileDelayUntilReboot(LPCWSTR path) const {
  return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

std::vector<ncstring> DeleteOnRebootCalls::UserWritableFolders() const {
  std::vector<ncstring> folders;
  auto add = [&folders](ncstring folder) {
    if (!folder.empty()) folders.push_back(NormalizePath(folder.view()));
  };
  // Each source is read on its own, so that a failure in one still leaves the others in the
  // result.
  try {
    auto& getProfilesDirectory = DelayLoadUserenvDll::Get().dll.GetProfilesDirectoryW;
    DWORD size = 0;
    // With no buffer the call only reports the size it needs.
    getProfilesDirectory(nullptr, &size);
    if (size > 0) {
      // The buffer starts zeroed and the call is told of one element less, so the text read back
      // is terminated.
      kesto::datavect<wchar_t> buffer(size + 1);
      if (getProfilesDirectory(buffer.data(), &size)) add(ncstring(kesto::FromWinText(buffer.data())));
    }
  } catch (const kesto::WException&) {
    // Left out.
  }
  try {
    add(kesto::TempDirCalls::System().UserProfileDirectory());
  } catch (const kesto::WException&) {
    // Left out.
  }
  ncstring temp;
  kesto::NcErr error;
  if (kesto::TryGetTempPath(temp, error)) add(std::move(temp));
  return folders;
}

const DeleteOnRebootCalls& DeleteOnRebootCalls::System() {
  static const SystemDeleteOnRebootCalls calls;
  return calls;
}

CFileRemove::CFileRemove(std::u16string_view path, const DeleteOnRebootCalls& calls) {
  const ncstring copy(path);  // wiped when it goes
  if (!calls.MoveFileDelayUntilReboot(WinText(copy))) Fail<FileException>(GetLastError(), u"MoveFileExW()");
}

CDeleteOnReboot::CDeleteOnReboot(std::u16string_view path, kesto::SeamRef<DeleteOnRebootCalls> calls)
    : CRegSafeModify(calls.Get()), m_calls(calls), m_path(NormalizePath(path)) {}

bool CDeleteOnReboot::ModifyValue(ncvector<ncstring>& list) { return RemovePendingDeletions(list, m_path, &m_removed); }

void CDeleteOnReboot::Schedule() {
  // Both the folders and m_path have been through NormalizePath, so a short 8.3 spelling does not
  // hide that the path lies in one of them.
  const std::vector<ncstring> userFolders = m_calls->UserWritableFolders();
  if (kesto::LiesInAnyFolder(m_path.view(), userFolders)) {
    throw kesto::WStrException(ncstring(kRefusedRestartDeletion) + m_path);
  }
  const ncstring guardName = GuardName();
  const DWORD startTick = Calls().TickCount();
  // Declared before the redirection object, so it is destroyed after it and the mutex hold spans
  // the whole change. With transactions the hold stays without a mutex.
  GuardMutexHold mutex(Calls());
  if (!UsesTransactions()) AcquireGuardMutex(mutex, ncstring(u"Global\\") + guardName.view(), startTick);
  Wow64RedirectionOff redirection(m_calls.Get());
  CFileRemove remove(m_path.view(), m_calls);
}

PendingRenamesProbe::~PendingRenamesProbe() {
  if (m_key != nullptr) m_calls.Registry().CloseKey(m_key);
}

// Answers true whenever the list cannot be judged, so a failed read leads to the full cancel and
// not to a skipped one.
bool PendingRenamesProbe::MayNameAnything() {
  const RegistryCalls& registry = m_calls.Registry();
  if (m_key == nullptr) {
    const kesto::ncstring subkey(ParseKeyPath(kSessionManagerKeyPath).subkey);
    HKEY key = nullptr;
    if (registry.OpenKeyEx(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(subkey.c_str()), KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
      return true;
    }
    m_key = key;
  }
  DWORD type = 0;
  DWORD size = 0;
  // Asks for the size only. A size of 2 or 4 bytes holds nothing but terminators and counts as
  // empty.
  const LSTATUS status =
      registry.QueryValueEx(m_key, reinterpret_cast<LPCWSTR>(kPendingFileRenameValue.data()), &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  // A list of no entries is at most its two terminating zeros.
  return status != ERROR_SUCCESS || size > 2 * sizeof(wchar_t);
}

// Without a probe from the caller, a temporary one does the look and closes its key straight after
// it.
bool CancelDeleteOnReboot(std::u16string_view path, const DeleteOnRebootCalls& calls,
                          std::vector<RemovedPendingDeletion>* cancelled, PendingRenamesProbe* probe) {
  // Nothing is pending: nothing to cancel, and no need to normalise the path or take the guard.
  if (probe != nullptr) {
    if (!probe->MayNameAnything()) return true;
  } else if (!PendingRenamesProbe(calls).MayNameAnything()) {
    return true;
  }
  try {
    CDeleteOnReboot cancel(path, calls);
    const bool changed = cancel.Execute();
    // The pairs are handed over only after a changed list was written; otherwise the caller's
    // vector stays as it was.
    if (cancelled != nullptr && changed) *cancelled = std::move(cancel.Removed());
    return true;
  } catch (const kesto::WException&) {
    return false;
  }
}

bool RestoreCancelledDeletions(std::span<const RemovedPendingDeletion> cancelled, const DeleteOnRebootCalls& calls) {
  if (cancelled.empty()) return true;
  try {
    CRestorePendingDeletions restore(cancelled, calls);
    restore.Execute();
    return true;
  } catch (const kesto::WException&) {
    return false;
  }
}

bool ScheduleDeleteOnReboot(std::u16string_view path, const DeleteOnRebootCalls& calls, ncstring* refusal) {
  try {
    CDeleteOnReboot schedule(path, calls);
    schedule.Schedule();
    return true;
  } catch (const kesto::WException& failure) {
    // Other failures leave refusal untouched, so the caller can tell a refused path from a call
    // that failed.
    if (refusal != nullptr && failure.Description().starts_with(kRefusedRestartDeletion)) {
      *refusal = ncstring(failure.Description());
    }
    return false;
  }
}

}  // namespace ZARoz
