#pragma once

// The run of the existing installation's uninstaller in upgrade mode: which uninstaller, the
// objects it inherits, its command line, the answers to the files it cannot move, and its result.

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "support/nc_string.h"
#include "upgrade/uninstaller.h"

namespace kesto {

// What the run asks of the system; tests replace single calls.
class UninstallerCalls {
 public:
  virtual ~UninstallerCalls() = default;
  // The "InstallDir" value of the uninstall key (32-bit view); empty when it cannot be read.
  virtual ncstring ReadInstallDir(std::u16string_view keyName) const;
  // The path made absolute; the text as it is when that fails.
  virtual ncstring FullPath(std::u16string_view path) const;
  // Extracts the payload's uninstaller alone into a new temporary directory, both deleted at the
  // next restart, and returns its path. Raises InstallError.
  virtual ncstring ExtractNewUninstaller(std::uint32_t resourceId) const;
  // CreateProcessW(null, commandLine, null, null, TRUE, 0, null, null, startup, process).
  virtual BOOL StartProcess(LPWSTR commandLine, STARTUPINFOW* startup, PROCESS_INFORMATION* process) const;
  // The question about a file the uninstaller cannot move: IDRETRY, IDCANCEL or IDIGNORE.
  virtual int AskAboutMove(const void* queryBlock) const;
  // The installer's message box (owner: the main dialog while it checks, else none).
  virtual int Prompt(std::uint32_t flags, std::u16string_view text) const;
  // Restarts Windows with the shutdown privilege held: 0, or the Windows error.
  virtual std::uint32_t RestartWindows() const;
  virtual void Pause(std::uint32_t milliseconds) const;

  static const UninstallerCalls& System();
};

// Uninstaller::Run with the calls.
void RunUninstaller(const Uninstaller& uninstaller, const UninstallerCalls& calls);

}  // namespace kesto
