#pragma once

// The uninstall journal: the command-line parameters the product's uninstaller ("uninst.exe")
// receives to remove what an installation left. It is a wide string on InstallerState
// (m_uninstallParams), empty at start, to which each step appends entries: a blank, a double
// quote, the parameter with its "=", the value as it is (paths cannot hold a double quote) and a
// closing double quote, for example  "-delFile=C:\Apps\Kesto\Kesto.exe".
//
// The registration stores a journal of at most 1023 characters in the uninstall key's
// "UninstallParam" value. A longer one goes into the parameter file "UninstallParam" in the
// installation directory, and the journal is replaced by the one entry "-paramFile=" naming it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/datavect.h"
#include "support/nc_string.h"

namespace kesto {

// The parameters, in the order in which an installation appends them.
namespace journal {
inline constexpr std::u16string_view kWorkDir = u"-workDir=";    // the installation directory
inline constexpr std::u16string_view kKillProc = u"-killProc=";  // the product's program
inline constexpr std::u16string_view kDelDir = u"-delDir=";      // a directory the installation created
inline constexpr std::u16string_view kDelFile = u"-delFile=";    // a file the installation wrote
// Followed by the uninstall key path under HKEY_LOCAL_MACHINE.
inline constexpr std::u16string_view kDelRegKey = u"-delRegKey=HKEY_LOCAL_MACHINE\\";
inline constexpr std::u16string_view kParamFile = u"-paramFile=";  // the parameter file
}  // namespace journal

// The longest journal stored in the registry value; longer ones go to the parameter file.
inline constexpr std::size_t kJournalRegistryLimit = 1023;
inline constexpr std::u16string_view kParamFileName = u"UninstallParam";

// " \"" + parameter + value + "\"".
ncstring JournalEntry(std::u16string_view parameter, std::u16string_view value);

// Appends the entry to the journal on InstallerState.
void AppendToJournal(std::u16string_view parameter, std::u16string_view value);

// Whether the journal is short enough for the registry value (at most 1023 characters).
bool JournalFitsRegistryValue(std::u16string_view journal) noexcept;

// The parameter file's content: the UTF-16LE byte-order mark (FF FE), then the journal followed by
// the "-delFile=" entry of the parameter file itself, in UTF-16LE, without a terminating zero.
datavect<std::uint8_t> ParamFileContent(std::u16string_view journal, std::u16string_view paramFilePath);

// What replaces a journal stored in the parameter file: the one "-paramFile=" entry.
ncstring ParamFileJournal(std::u16string_view paramFilePath);

}  // namespace kesto
