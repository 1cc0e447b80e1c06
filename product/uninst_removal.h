#pragma once

// The removal of what an installation's journal names: the product's processes, its files, its
// directories and its uninstall entry. What cannot be deleted now is deleted at the next restart.

#include <string>
#include <string_view>
#include <vector>

#include "uninst_journal.h"

namespace kesto::product {

// A failure without detail text, as newer installers read uninstaller results.
inline constexpr unsigned kFailed = 0x100000;

// Ends every process started from the program's path (the product must not hold its files).
void EndProcesses(const std::wstring& program);

// Leaves the directories a run removes (for the system directory) and ends the processes of the
// journal's programs: the start of a removal and of an upgrade run.
void LeaveAndEndProcesses(const Journal& journal);

class Removal {
 public:
  explicit Removal(std::wstring ownPath) : m_ownPath(std::move(ownPath)) {}

  // Deletes the file now, or at the next restart (its own file, a file in use); true when it is
  // gone now (or was gone already).
  bool DeleteFileEntry(const std::wstring& path);
  // Deletes the directory when it is empty, or at the next restart when everything it holds goes
  // then; keeps it when it holds anything else.
  void DeleteDirectoryEntry(const std::wstring& path);
  // The entries of the journal's directories, deepest first; those around lastFile wait for it.
  void DeleteDirectoryEntries(std::vector<std::wstring> directories, const std::wstring& lastFile = {});
  void DeleteRegistryKey(const std::wstring& path);
  // Schedules the file or empty directory for deletion at the next restart; false (and the run
  // failed) when that is refused.
  bool DeleteAtRestart(const std::wstring& path);

  void Report() const;
  // The journal's directories, then (when nothing failed) its registry keys, then lastFile (the
  // parameter file that holds the journal) and the directories around it, then the report. False
  // with the failure's line when something could not be removed: the entry (and the parameter
  // file) then stay, so that the removal can be started again.
  bool FinishJournal(const Journal& journal, const std::wstring& lastFile = {});
  bool Failed() const { return m_failed; }

 private:
  bool IsScheduled(std::wstring_view path) const;
  bool HoldsOnlyScheduled(const std::wstring& directory) const;

  std::wstring m_ownPath;
  std::vector<std::wstring> m_scheduled;
  std::vector<std::wstring> m_deferred;  // directories that wait for the last file
  unsigned m_removedFiles = 0;
  unsigned m_removedDirectories = 0;
  bool m_failed = false;
};

// The removal started by Windows from the uninstall entry keyName: 0, or kFailed.
unsigned Remove(const std::wstring& keyName);

}  // namespace kesto::product
