#include "driver/run_installer.h"

#include <windows.h>

#include <optional>

#include "driver/cmd_line.h"
#include "driver/elevation_win.h"
#include "installer/exit_codes.h"
#include "installer/install_paths.h"
#include "driver/installer_lock_win.h"
#include "installer/installer_message.h"
#include "installer/message_flags.h"
#include "driver/installer_options.h"
#include "installer/installer_state.h"
#include "installer/product.h"
#include "installer/run_exit.h"
#include "driver/windows_prerequisites_win.h"
#include "operations/event_source_setup_win.h"
#include "operations/make_install_dir_win.h"
#include "operations/make_secure_install_dir_win.h"
#include "operations/run_ending.h"
#include "operations/register_uninstaller_win.h"
#include "operations/uninstall_entry.h"
#include "operations/uninstall_journal.h"
#include "payload/file_selection.h"
#include "payload/payload_rules.h"
#include "payload/resource_bytes_win.h"
#include "payload/write_files_from_lzma_stream_win.h"
#include "support/com_init_win.h"
#include "support/exceptions.h"
#include "support/error_text.h"
#include "support/full_path_win.h"
#include "support/number_text.h"
#include "support/ordinal_compare.h"
#include "support/out_stream.h"
#include "support/random_win.h"
#include "support/scope_exit.h"
#include "support/system_paths_win.h"
#include "support/win_text_win.h"
#include "support/windows_version_win.h"
#include "ui/install_progress.h"
#include "ui/main_dialog_win.h"
#include "ui/progress_window_win.h"
#include "ui/rich_edit_win.h"
#include "upgrade/existing_installation.h"
#include "upgrade/existing_installation_win.h"

namespace kesto {
namespace {

void PrintWindowsVersion() { StdOut().WriteLine(ncstring(u"Windows version: ") + WindowsVersionText()); }

// Reads the options into the run's state; every item of the command line must have been asked
// for. Returns whether the run may start itself again elevated ("-noRelaunch" says no).
bool ReadCommandLine(InstallerState& state) {
  CmdLine cmdLine(FromWinText(GetCommandLineW()));
  const bool relaunchAllowed = !cmdLine.HasFlag(u"noRelaunch");
  ParseOptions(state, cmdLine, TryMakeAbsolutePath);
  cmdLine.CheckAllConsumed();
  return relaunchAllowed;
}

// The Windows version and administrator rights; extraction needs neither.
void CheckPrerequisites(const InstallerState& state, bool relaunchAllowed) {
  if (state.m_extract != ExtractMode::kNone) return;
  CheckWindowsVersion();
  ElevateIfNeeded(state.m_interactive, relaunchAllowed, SummarizeExitCode);
}

// An interactive installation that lacks the directory or the license acceptance asks for them in
// the dialog.
bool ChoicesFromDialog(const InstallerState& state) {
  return state.m_extract == ExtractMode::kNone && state.m_interactive &&
         (state.m_installDir.empty() || !state.m_acceptEula);
}

// The check of the directory the user confirmed in the dialog: questions only, nothing created.
// Declining in a question keeps the dialog open.
std::optional<std::uint32_t> CheckDirectoryFromDialog(std::u16string_view directory, std::uint32_t options) {
  try {
    const MakeSecureInstallDir check(directory, options | kDirCheckOnly);
    return check.AcceptedFindings();
  } catch (const SilentExit&) {
    return std::nullopt;
  }
}

// The dialog collects the license acceptance and the directory; the findings the user accepted in
// its check join the directory options of the installation.
void CollectChoicesInDialog(InstallerState& state, std::uint32_t& directoryOptions) {
  StdOut().WriteLine(u"For help with unattended, console-mode installation, run this installer from");
  StdOut().WriteLine(u"a PowerShell or Command Prompt window with a \"-?\" parameter.");
  state.m_installDir = DefaultInstallDirectory(ProgramFilesDirectory());
  const ncstring caption = MainButtonCaption(SystemUninstallValueReader());
  if (!LoadRichEdit50Library()) throw WinApiError(RichEdit50Library().Error(), u"LoadLibraryExW()");

  const HMODULE module = GetModuleHandleW(nullptr);
  MainDialogContent content;
  content.versionText = ProductVersionText();
  content.webPage = ncstring(kProductWebPage);
  content.license = LoadResourceBytes(module, kLicenseResourceId, WinText(kDocumentResourceType));
  content.packageContents = LoadResourceBytes(module, kPackageContentsResourceId, WinText(kDocumentResourceType));
  const MainDialogParams params{&state.m_acceptEula, &state.m_installDir, &caption, &state.m_mainWindow,
                                &directoryOptions};
  MainDialog dialog(params, std::move(content), CheckDirectoryFromDialog);
  const INT_PTR result = dialog.Show(module);
  // A dialog that could not be shown is a failure, not the user's Cancel.
  if (result == -1) throw WinApiError(GetLastError(), u"DialogBoxParamW()");
  if (result != MainDialog::kConfirmed) throw SilentExit{exit_code::kCanceledByUser};
}

// Unattended runs name the license acceptance on the command line.
void RequireLicenseAcceptance(const InstallerState& state) {
  if (state.m_acceptEula) return;
  StdOut().Write(
      u"Missing -acceptEULA parameter to indicate your acceptance of the Halvern Kesto End-User License "
      u"Agreement. Please run this installer without parameters to read the EULA, then supply the -acceptEULA "
      u"parameter for unattended installation.\n");
  throw SilentExit{exit_code::kEulaNotAccepted};
}

// The extract-only run: the directory without the security check, all files of the payload
// (the product files, then the event-source program on the same object), nothing else.
void ExtractPayloadOnly(const InstallerState& state) {
  MakeInstallDir directory(state.m_installDir.view(), nullptr, 0);
  WriteFilesFromLzmaStream files;
  files.Run(kPayloadResourceId, state.m_installDir.view(), kProductFilesClassMask);
  files.Run(kPayloadResourceId, state.m_installDir.view(), file_class::kEventSource);
  files.Commit();
  directory.Commit();
  StdOut().WriteLine(ncstring(kProductDisplayPrefix) + ProductVersionText() + u" installation files extracted.");
}

// The event-source program, the variant for the running Windows, into the system directory. It is
// not rolled back.
void ExtractEventSourceProgram(std::u16string_view systemDirectory) {
  WriteFilesFromLzmaStream program;
  program.Run(kPayloadResourceId, systemDirectory, file_class::kEventSource);
  program.Commit();
}

// The uninstaller's path, and the journal's first entries: the working directory and the main
// program, whose processes the uninstaller ends.
void StartJournal(InstallerState& state) {
  state.m_uninstallerPath = JoinInstallPath(state.m_installDir.view(), kUninstallerFile);
  AppendToJournal(journal::kWorkDir, state.m_installDir.view());
  AppendToJournal(journal::kKillProc, JoinInstallPath(state.m_installDir.view(), kProductMainProgram).view());
}

// The installation: under the installer lock, with the event source in place and the start
// reported to the Event Log, an installation of the same version line removed first; then the
// secured directory, the product files and the uninstall entry, each undone when a later step
// fails, and kept together at the end.
void Install(InstallerState& state, WriteToEventLog& eventLog, std::uint32_t directoryOptions) {
  // Before anything is written: a directory that is a link or a folder of the system ends the run,
  // and a path through links is followed to where the installation really goes (the steps below
  // use that path; the directory's own check looks at the links on the way again).
  const ncstring asGiven = state.m_installDir;
  state.m_installDir = ResolveInstallDirOrEnd(asGiven.view()).finalPath;
  const InstallerLock lock;
  // An interactive installation shows its progress, with Cancel, until its operations below are
  // kept or rolled back.
  std::optional<ProgressWindow> progress;
  if (state.m_interactive) {
    progress.emplace((state.m_productTitle + u" Installer").view(), [] {
      StdOut().WriteLine(u"Canceled by user");
      throw SilentExit{exit_code::kCanceledByUser};
    });
  }
  state.m_progress = progress ? &*progress : nullptr;
  const ScopeExit progressGone([&state]() noexcept { state.m_progress = nullptr; });
  const auto step = [&progress](InstallStep next) {
    if (!progress) return;
    progress->EnterStep(next);
    progress->Checkpoint();
  };

  const SetupHvEventSource eventSource(ExtractEventSourceProgram);
  const ncstring displayName = ncstring(kProductDisplayPrefix) + ProductVersionText();
  eventLog.Start(displayName);
  step(InstallStep::kPreparing);
  RemoveExistingInstallation(SystemUninstallValueReader());
  StartJournal(state);

  step(InstallStep::kWritingFiles);

  MakeSecureInstallDir directory(asGiven.view(), directoryOptions);
  if (!EqualsOrdinalIgnoreCase(directory.FinalPath().view(), state.m_installDir.view())) {
    // A link on the way was changed while the installation ran: its files would go elsewhere.
    EndRunWithError(ncstring(u"Installation directory is insecure: the path \"") + asGiven +
                        u"\" leads somewhere else than at the start of the installation.",
                    exit_code::kDirectoryNotSecured);
  }
  WriteFilesFromLzmaStream files;
  files.ReportProgressTo(state.m_progress);
  files.Run(kPayloadResourceId, state.m_installDir.view(), kProductFilesClassMask);
  step(InstallStep::kRegistering);
  RegisterCompleteUninstaller registration;
  const UninstallEntryTexts entry = UninstallEntryFor(ProductVersion());
  registration.Register(entry.keyName.view(), entry.displayName.view(), kShortProductWord, entry.version.view(),
                        entry.displayVersion.view(), u"", -2, -2);

  // The last moment to cancel; the window goes before the run reports its end.
  if (progress) progress->Finish();
  const ncstring completed = displayName + u" installation completed.";
  StdOut().WriteLine(completed);
  if (state.m_interactive) ShowInstallerMessage(kMbIconInformation, completed);
  registration.Commit();
  files.Commit();
  directory.Commit();
}

}  // namespace

void RunInstaller(WriteToEventLog& eventLog) {
  PrintWindowsVersion();
  InstallerState& state = InstallerState::Get();
  state.InitializeProduct(ProductVersionText());

  // The process random generator and COM, both until the run ends.
  NoCrtRandom random;
  ZARoz::CComInit com(COINIT_APARTMENTTHREADED);

  const bool relaunchAllowed = ReadCommandLine(state);
  CheckPrerequisites(state, relaunchAllowed);

  std::uint32_t directoryOptions = kDirDefaultOptions;
  if (ChoicesFromDialog(state)) {
    CollectChoicesInDialog(state, directoryOptions);
  } else {
    RequireLicenseAcceptance(state);
    if (state.m_extract != ExtractMode::kNone) {
      ExtractPayloadOnly(state);
      return;
    }
  }

  Install(state, eventLog, directoryOptions);
}

}  // namespace kesto
