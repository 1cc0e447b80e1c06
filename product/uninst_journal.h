#pragma once

// The uninstall journal of an installation of Halvern Kesto, as the uninstaller reads it from the
// product's uninstall entry: the entries ' "-name=value"' of its "UninstallParam" value, or of the
// parameter file that a single "-paramFile=" entry there names. Paths and their comparison.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "uninst_journal_text.h"

namespace kesto::product {

using Journal = BasicJournal<wchar_t>;

inline Journal ParseJournal(std::wstring_view text) { return ParseJournalText(text); }

// Reads the journal of the uninstall entry keyName (and the parameter file it names), confined to
// the installation: entries outside the entry's installation directory (files, programs,
// directories other than the directory's own parents), and registry keys other than the entry's own
// and those below HKLM\SOFTWARE\Halvern, are left out with a line each. The parameter file stays
// named in `paramFile`. Prints why it cannot, then returns false and leaves `journal` as it was.
bool LoadJournal(const std::wstring& keyName, Journal& journal);

// Paths compared as Windows does, case ignored.
bool SamePath(std::wstring_view a, std::wstring_view b);
// Whether path lies below directory (at any depth).
bool IsBelow(std::wstring_view path, std::wstring_view directory);

// The running program's own file.
std::wstring OwnPath();

}  // namespace kesto::product
