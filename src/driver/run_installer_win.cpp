#include "driver/run_installer.h"

#include <windows.h>

#include "driver/cmd_line.h"
#include "driver/elevation_win.h"
#include "driver/exit_codes.h"
#include "driver/install_paths.h"
#include "driver/installer_options.h"
#include "driver/installer_state.h"
#include "driver/not_built.h"
#include "driver/product.h"
#include "driver/run_exit.h"
#include "driver/windows_version_win.h"
#include "operations/make_install_dir_win.h"
#include "payload/file_selection.h"
#include "payload/payload_rules.h"
#include "payload/write_files_from_lzma_stream_win.h"
#include "support/com_init_win.h"
#include "support/error_text.h"
#include "support/full_path_win.h"
#include "support/number_text.h"
#include "support/out_stream.h"
#include "support/random_win.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

void PrintLine(std::u16string_view text) {
  OutStream& out = StdOut();
  out.Write(text);
  out.EndLine();
}

// 13. The extract-only run: the directory without the security check, all files of the payload
// (the product files, then the event-source program on the same object), nothing else.
void ExtractProductFiles(const InstallerState& state) {
  MakeInstallDir directory(state.m_installDir.view(), nullptr, 0);
  WriteFilesFromLzmaStream files;
  files.Run(kPayloadResourceId, state.m_installDir.view(), kProductFilesClassMask);
  files.Run(kPayloadResourceId, state.m_installDir.view(), file_class::kEventSource);
  files.Commit();
  directory.Commit();
  PrintLine(ncstring(kProductDisplayPrefix) + ProductVersionText() + u" installation files extracted.");
}

}  // namespace

void RunInstaller() {
  // 1. The Windows version line.
  PrintLine(ncstring(u"Windows version: ") + WindowsVersionText());

  // 2. Product initialisation.
  InstallerState& state = InstallerState::Get();
  state.InitializeProduct(ProductVersionText());

  // 3. and 4. The process random generator and COM, both until the run ends.
  NoCrtRandom random;
  ZARoz::CComInit com(COINIT_APARTMENTTHREADED);

  // 5. to 7. The command line and the options; every item must have been asked for.
  CmdLine cmdLine(FromWinText(GetCommandLineW()));
  const bool relaunchAllowed = !cmdLine.HasFlag(u"noRelaunch");
  ParseOptions(state, cmdLine, TryMakeAbsolutePath);
  cmdLine.CheckAllConsumed();

  // 8. Windows version and administrator rights; extraction needs neither.
  if (state.m_extract == ExtractMode::kNone) {
    CheckWindowsVersion();
    ElevateIfNeeded(state.m_interactive, relaunchAllowed, SummarizeExitCode);
  }

  // 9. The dialog path or the unattended path.
  const bool dialogPath = state.m_extract == ExtractMode::kNone && state.m_interactive &&
                          (state.m_installDir.empty() || !state.m_acceptEula);
  if (dialogPath) {
    // 10. The dialog collects the license acceptance and the directory.
    PrintLine(u"For help with unattended, console-mode installation, run this installer from");
    PrintLine(u"a PowerShell or Command Prompt window with a \"-?\" parameter.");
    state.m_installDir = DefaultInstallDirectory(ProgramFilesDirectory());
    StepNotBuilt(u"the installer dialog");
  } else {
    // 11. Unattended runs name the license acceptance on the command line.
    if (!state.m_acceptEula) {
      StdOut().Write(
          u"Missing -acceptEULA parameter to indicate your acceptance of the Halvern Kesto End-User License "
          u"Agreement. Please run this installer without parameters to read the EULA, then supply the -acceptEULA "
          u"parameter for unattended installation.\n");
      throw SilentExit{exit_code::kEulaNotAccepted};
    }
    if (state.m_extract != ExtractMode::kNone) {
      ExtractProductFiles(state);
      return;
    }
  }

  // 12. The installation.
  StepNotBuilt(u"the installer lock");
}

}  // namespace kesto
