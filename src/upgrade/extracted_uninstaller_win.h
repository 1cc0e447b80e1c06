#pragma once

// The payload's uninstaller, extracted for one upgrade run into a folder of its own and held
// there. The folder is created new (a name that exists is never taken over) with an access list of
// its own, and it stays open without write or delete sharing from its creation until it is
// deleted; so does the program file from the moment it is written. While they are held nobody can
// rename, replace or change them, nor move the folder away from under the name the program is
// started by. After the uninstaller's result is known both are deleted through the held handles;
// only what cannot be deleted then is left for the next restart, and never in a folder a standard
// user can change (ZARoz::ScheduleDeleteOnReboot refuses those).

#include <windows.h>

#include <functional>
#include <string_view>

#include "support/nc_string.h"
#include "support/scoped_handle_win.h"

namespace kesto {

inline constexpr std::u16string_view kExtractedUninstallerPrefix = u"Uninstall-";

class ExtractedUninstaller {
 public:
  // Writes the program into the (held, empty) folder and returns its full path. Raises what ends
  // the extraction.
  using Writer = std::function<ncstring(std::u16string_view folder)>;

  ExtractedUninstaller() = default;
  ExtractedUninstaller(ExtractedUninstaller&&) noexcept = default;
  ExtractedUninstaller& operator=(ExtractedUninstaller&&) noexcept;
  ExtractedUninstaller(const ExtractedUninstaller&) = delete;
  ExtractedUninstaller& operator=(const ExtractedUninstaller&) = delete;
  // Removes what is still there.
  ~ExtractedUninstaller();

  // Creates base + "\Uninstall-XXXX" (random hexadecimal digits; up to seven names are tried)
  // with the security attributes, holds it, lets the writer write the program and holds the
  // program. Raises WinApiError for the folder ("CreateDirectory(\"...\")", or "CreateFile()" when
  // what was created cannot be opened as the new folder) and for the program ("CreateFile()"),
  // or what the writer raised; the folder is gone again then.
  static ExtractedUninstaller Create(std::u16string_view base, SECURITY_ATTRIBUTES* security, const Writer& write);

  const ncstring& Program() const noexcept { return m_program; }
  const ncstring& Folder() const noexcept { return m_folder; }
  bool Holds() const noexcept { return static_cast<bool>(m_folderHandle); }

  // Whether the process (started suspended, so that nothing of it ran) runs the held program and
  // not a program that another put where the held one was (a folder above it renamed away and its
  // path built again: Windows refuses that while the folder is open, Wine does not): the file its
  // program path leads to is the held one (volume and file index). True where the system cannot
  // tell (before Windows Vista), and when nothing is held.
  bool IsProgramOf(HANDLE process) const;

  // Deletes the program and the folder through their handles. What cannot be deleted (the
  // program still runs) is scheduled for deletion at the next restart. True when both are gone.
  bool Remove() noexcept;

 private:
  ncstring m_folder;
  ncstring m_program;
  UniqueFileHandle m_folderHandle;
  UniqueFileHandle m_fileHandle;
};

}  // namespace kesto
