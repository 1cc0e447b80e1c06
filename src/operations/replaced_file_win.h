#pragma once

// ReplacedFile: an existing file that an installation overwrites, kept until the installation
// ends. Before the new file is created, the old one is moved aside in its own directory, under a
// free name made from its own ("<name>.~replaced", or with a random part when that exists); a
// rollback puts it back, byte for byte and with its attributes (a rename changes neither), and
// the commit deletes it, or schedules it for deletion at the next restart when it is in use.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "operations/rollback_file_win.h"
#include "support/nc_string.h"

namespace kesto {

// The suffix of the name an overwritten file waits under.
inline constexpr std::u16string_view kReplacedFileSuffix = u".~replaced";

// A Windows call that failed, for the failure reports of the writers.
struct FileCallFailure {
  DWORD error = ERROR_SUCCESS;
  std::u16string_view callName;
};

class ReplacedFile {
 public:
  // Moves the existing file at `path` aside. First asks whether the file could be overwritten as
  // the writer would do it (CreateFileW with GENERIC_WRITE, sharing reads, and newAttributes), so
  // that a file the writer could not replace (read-only, in use, hidden or system while the new
  // file is neither) fails as the creation would, with "CreateFile()" and its error; then the
  // move itself ("MoveFileW()"). With redirectionOff, file system redirection is off for the
  // calls (and later for putting back and deleting). Nothing has changed when it fails.
  static std::optional<ReplacedFile> MoveAside(std::u16string_view path, DWORD newAttributes, bool redirectionOff,
                                               const FileWriteCalls& calls, FileCallFailure& failure);

  ReplacedFile(ReplacedFile&&) noexcept = default;
  ReplacedFile& operator=(ReplacedFile&&) noexcept = default;

  // Rollback, once the new file was removed (newFileRemoved) or scheduled for deletion at the next
  // restart: moves the old file back, printing
  //   Rollback: Restoring replaced file "<path>"
  // When the new file was removed but the old one cannot be moved now,
  //   Rollback: Restoring file failed: <MoveFileExW() failure>
  // and then, as when the new file is still there,
  //   Rollback: Scheduling file restore on reboot
  // after which the move is registered for the next restart, behind the deletion of the new file.
  // Never raises.
  void PutBack(bool newFileRemoved, const FileWriteCalls& calls) noexcept;

  // Moves the old file back at once, quietly, when the new one could not even be created. False
  // when it could not be moved (the object then still holds it).
  bool MoveBackNow(const FileWriteCalls& calls) noexcept;

  // Commit: deletes the old file (read-only or not), or schedules its deletion at the next restart.
  // Never raises; prints nothing unless it had to schedule:
  //   Scheduling deletion of replaced file "<backup>" on reboot
  void Discard(const FileWriteCalls& calls) noexcept;

  const ncstring& Path() const noexcept { return m_path; }
  const ncstring& BackupPath() const noexcept { return m_backup; }

 private:
  ReplacedFile(ncstring path, ncstring backup, bool redirectionOff)
      : m_path(std::move(path)), m_backup(std::move(backup)), m_redirectionOff(redirectionOff) {}

  ncstring m_path;
  ncstring m_backup;
  bool m_redirectionOff = false;
};

}  // namespace kesto
