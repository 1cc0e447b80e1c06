#pragma once

// The uninstall journal of an installation of Halvern Kesto, as the uninstaller reads it from the
// product's uninstall entry: the entries ' "-name=value"' of its "UninstallParam" value, or of the
// parameter file that a single "-paramFile=" entry there names. Paths and their comparison.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace kesto::product {

struct Journal {
  std::wstring workDir;  // the installation directory
  std::vector<std::wstring> killProcesses;
  std::vector<std::wstring> files;
  std::vector<std::wstring> directories;
  std::vector<std::wstring> registryKeys;  // below HKEY_LOCAL_MACHINE
  std::wstring paramFile;
  bool malformed = false;
};

Journal ParseJournal(std::wstring_view text);

// Reads the journal of the uninstall entry keyName (and the parameter file it names). Prints why
// it cannot, then returns false and leaves `journal` as it was.
bool LoadJournal(const std::wstring& keyName, Journal& journal);

// Paths compared as Windows does, case ignored.
bool SamePath(std::wstring_view a, std::wstring_view b);
// Whether path lies below directory (at any depth).
bool IsBelow(std::wstring_view path, std::wstring_view directory);

// The running program's own file.
std::wstring OwnPath();

}  // namespace kesto::product
