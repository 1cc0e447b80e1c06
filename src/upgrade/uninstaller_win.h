#pragma once

// The run of the existing installation's uninstaller in upgrade mode: which uninstaller, the
// objects it inherits, its command line, the answers to the files it cannot move, and its result.

#include <windows.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "operations/make_secure_install_dir_win.h"
#include "support/nc_string.h"
#include "upgrade/extracted_uninstaller_win.h"
#include "upgrade/uninstaller.h"

namespace kesto {

// Where the payload's uninstaller is extracted.
struct UninstallerExtractionBase {
  ncstring path;
  // The maker's folder under Common Files of an elevated run, where only administrators may write:
  // it is analysed before use. Otherwise the user's own temporary folder of a run without
  // elevation, whose user gains nothing by changing what runs.
  bool administratorsOnly = false;
};

// Waiting for an uninstaller: how often the job is looked at, and how long the installer waits for
// the last of its processes to end once the result is known (so that its program can be deleted).
inline constexpr DWORD kUninstallerPollMilliseconds = 100;
inline constexpr DWORD kUninstallerDrainMilliseconds = 10000;

// What the run asks of the system; tests replace single calls.
class UninstallerCalls {
 public:
  virtual ~UninstallerCalls() = default;
  // The "InstallDir" value of the uninstall key (32-bit view); empty when it cannot be read.
  virtual ncstring ReadInstallDir(std::u16string_view keyName) const;
  // The path made absolute; the text as it is when that fails.
  virtual ncstring FullPath(std::u16string_view path) const;
  // Where the payload's uninstaller goes: for an elevated run the maker's folder under Common
  // Files (made with the maker folder's access list when missing), otherwise the user's temporary
  // folder; in their long form. Raises WException when the folder cannot be had.
  virtual UninstallerExtractionBase ExtractionBase() const;
  // The path hijack analysis of a folder and its parents.
  virtual InstallDirAnalysis AnalyzeFolder(std::u16string_view path) const;
  // Extracts the payload's uninstaller alone into a new folder below base (administrators-only
  // access list) and holds both. Raises InstallError with the texts of a failed extraction.
  virtual ExtractedUninstaller ExtractNewUninstaller(std::uint32_t resourceId, std::u16string_view base) const;
  // GetFileAttributesW.
  virtual DWORD FileAttributes(LPCWSTR path) const;
  // Why the registered uninstaller's program may not run (the end of "... is not run: "): it must
  // carry a valid Authenticode signature by this installer's own publisher. Empty when it may.
  virtual ncstring SignatureRefusal(std::u16string_view program) const;
  // StartChildWithHandles: the program at its full path, exactly the handles inherited, in the
  // system directory, with the creation flags (the run starts it suspended).
  virtual BOOL StartProcess(LPCWSTR application, LPWSTR commandLine, std::span<const HANDLE> inherited, DWORD flags,
                            PROCESS_INFORMATION* process) const;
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
