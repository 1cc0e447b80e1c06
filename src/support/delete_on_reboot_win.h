#pragma once

// Deleting files and directories at the next restart of Windows, and cancelling such deletions.
// Windows deletes what the value "PendingFileRenameOperations" of the Session Manager key lists
// with an empty target. Scheduling appends to the list through MoveFileExW; cancelling removes
// every pending deletion of one path under the guard of CRegSafeModify, so that a path an earlier
// uninstallation left for deletion survives the next restart once it has been installed again.

#include <span>
#include <string_view>
#include <vector>

#include "support/base_exception.h"
#include "support/call_object.h"
#include "support/kernel_objects_win.h"
#include "support/nc_string.h"
#include "support/ncvector.h"
#include "support/pending_renames.h"
#include "support/reg_safe_modify_win.h"
#include "support/seam_ref.h"
#include "support/wow64_redirection_win.h"

namespace ZARoz {

inline constexpr std::u16string_view kSessionManagerKeyPath =
    u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr std::u16string_view kPendingFileRenameValue = u"PendingFileRenameOperations";
inline constexpr std::u16string_view kRefusedRestartDeletion =
    u"Not deleted at the next restart: the path lies in a folder that a standard user can change: ";

// The calls of scheduling and cancelling deletions at the next restart: the registry guard's, the
// WOW64 answer and redirection (scheduling names the native system directory), and the scheduling
// call itself. Tests replace single calls.
class DeleteOnRebootCalls : public RegGuardCalls, public Wow64RedirectionCalls {
 public:
  // MoveFileExW(path, null, MOVEFILE_DELAY_UNTIL_REBOOT).
  virtual BOOL MoveFileDelayUntilReboot(LPCWSTR path) const;
  // The folders a standard user can change, in their long form: every user profile (the
  // profiles folder), this process's user profile and temporary folder. Those that cannot be
  // read are left out.
  virtual std::vector<ncstring> UserWritableFolders() const;

  static const DeleteOnRebootCalls& System();
};

// MoveFileExW(path, null, MOVEFILE_DELAY_UNTIL_REBOOT): Windows appends the pair (path, empty
// target). Raises FileException "MoveFileExW()".
class CFileRemove : public CWinApiBase<true> {
 public:
  explicit CFileRemove(std::u16string_view path, const DeleteOnRebootCalls& calls = DeleteOnRebootCalls::System());
};

class CDeleteOnReboot : public CRegSafeModify<ncvector<ncstring>> {
 public:
  // Keeps the path in its absolute long form (short 8.3 components expanded); a path that does
  // not exist yet in its absolute form; a path that cannot be made absolute as given. Raises
  // nothing for a path that cannot be normalised.
  explicit CDeleteOnReboot(std::u16string_view path,
                           kesto::SeamRef<DeleteOnRebootCalls> calls = DeleteOnRebootCalls::System());

  const ncstring& Path() const noexcept { return m_path; }

  // Cancelling is Execute(): every pending deletion of the path is removed from the list.

  // Schedules the path for deletion at the next restart, unless it lies in a folder a standard user
  // can change: the deletion runs as the system at the next start of Windows, and a link the user
  // puts in the path's place meanwhile would lead it anywhere (raises WStrException
  // kRefusedRestartDeletion then). Where cancels are guarded by the guard mutex, the same mutex is held around the call, so that the two cannot interleave. Under WOW64
  // file system redirection is off for the call: a path in the system directory names the native
  // one. Raises FileException "MoveFileExW()", MutexException, WaitException or
  // MutexAcquireTimeout.
  void Schedule();

  ncstring KeyPath() const override { return ncstring(kSessionManagerKeyPath); }
  ncstring ValueName() const override { return ncstring(kPendingFileRenameValue); }
  bool ModifyValue(ncvector<ncstring>& list) override;

  // The pending deletions the last cancel took out of the list, in list order.
  std::vector<RemovedPendingDeletion>& Removed() noexcept { return m_removed; }

 private:
  kesto::SeamRef<DeleteOnRebootCalls> m_calls;
  ncstring m_path;
  std::vector<RemovedPendingDeletion> m_removed;
};

// Puts pending deletions that a cancel took out back where they stood in the list, guarded as the
// cancel was.
class CRestorePendingDeletions : public CRegSafeModify<ncvector<ncstring>> {
 public:
  explicit CRestorePendingDeletions(std::span<const RemovedPendingDeletion> removed,
                                    kesto::SeamRef<RegGuardCalls> calls = RegGuardCalls::System())
      : CRegSafeModify(calls), m_removed(removed) {}

  ncstring KeyPath() const override { return ncstring(kSessionManagerKeyPath); }
  ncstring ValueName() const override { return ncstring(kPendingFileRenameValue); }
  bool ModifyValue(ncvector<ncstring>& list) override { return RestorePendingDeletions(list, m_removed); }

 private:
  std::span<const RemovedPendingDeletion> m_removed;
};

// Whether the pending-rename list may hold an entry (false only when it is missing or empty), read
// through a key handle kept open from the first look until the probe goes: a run that writes many
// files looks once per file, and the kept handle spares two of the three registry calls of each
// look. The list itself is read afresh at every look. A key that cannot be opened counts as a list
// that may hold entries, and the next look tries to open it again.
class PendingRenamesProbe {
 public:
  explicit PendingRenamesProbe(const DeleteOnRebootCalls& calls) noexcept : m_calls(calls) {}
  ~PendingRenamesProbe();
  PendingRenamesProbe(const PendingRenamesProbe&) = delete;
  PendingRenamesProbe& operator=(const PendingRenamesProbe&) = delete;

  bool MayNameAnything();

 private:
  const DeleteOnRebootCalls& m_calls;
  HKEY m_key = nullptr;
};

// Removes every pending deletion of the path at the next restart. True when the list could be
// read (and written where needed), whether or not anything was removed; false on any failure,
// which is not reported. Callers go on either way.
// When `cancelled` is given, it receives the pairs that were removed (nothing unless the changed
// list was written), so that a rollback can put them back. A missing or empty list is seen with
// one read of the value and costs nothing more: the path is not normalised, the guard not taken.
// With a probe, the first look at the list goes through it (its calls must be `calls`).
bool CancelDeleteOnReboot(std::u16string_view path, const DeleteOnRebootCalls& calls = DeleteOnRebootCalls::System(),
                          std::vector<RemovedPendingDeletion>* cancelled = nullptr,
                          PendingRenamesProbe* probe = nullptr);

// Puts back what one CancelDeleteOnReboot removed. True when there was nothing to put back or the
// list was written; false on any failure, which is not reported.
bool RestoreCancelledDeletions(std::span<const RemovedPendingDeletion> cancelled,
                               const DeleteOnRebootCalls& calls = DeleteOnRebootCalls::System());

// Schedules the path for deletion at the next restart. False on any failure, which is not
// reported; when the path was refused because it lies in a folder a standard user can change,
// `refusal` (when given) receives the text that says so.
bool ScheduleDeleteOnReboot(std::u16string_view path, const DeleteOnRebootCalls& calls = DeleteOnRebootCalls::System(),
                            ncstring* refusal = nullptr);

}  // namespace ZARoz
