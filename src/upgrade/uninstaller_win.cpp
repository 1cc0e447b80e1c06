#include "upgrade/uninstaller_win.h"

#include <cstdint>
#include <exception>
#include <utility>

#include "driver/install_error.h"
#include "driver/installer_message.h"
#include "driver/installer_state.h"
#include "payload/write_files_from_lzma_stream_win.h"
#include "security/process_privilege_win.h"
#include "security/secure_temp_dir_win.h"
#include "support/delete_on_reboot_win.h"
#include "support/ensure.h"
#include "support/scope_exit.h"
#include "support/scoped_handle_win.h"
#include "support/exceptions.h"
#include "support/full_path_win.h"
#include "support/ordinal_compare.h"
#include "support/out_stream.h"
#include "support/text_convert.h"
#include "support/win_text_win.h"
#include "upgrade/existing_installation_win.h"
#include "upgrade/move_query_dialog_win.h"
#include "upgrade/uninstaller_outcome.h"

namespace kesto {
namespace {

[[noreturn]] void ThrowCallFailed(const char16_t* callName) { throw WinApiError(GetLastError(), ncstring(callName)); }

// An inheritable, unnamed kernel object; the call's failure raises.
UniqueHandle Inherited(HANDLE handle, const char16_t* callName) {
  if (handle == nullptr) ThrowCallFailed(callName);
  return UniqueHandle(handle);
}

UniqueMappedView MapView(HANDLE mapping, DWORD access, SIZE_T size) {
  UniqueMappedView view(MapViewOfFile(mapping, access, 0, 0, size));
  if (!view) ThrowCallFailed(u"MapViewOfFile()");
  return view;
}

std::uint64_t HandleValue(const UniqueHandle& handle) { return reinterpret_cast<std::uintptr_t>(handle.Get()); }

SECURITY_ATTRIBUTES Inheritable() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = nullptr;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

// Starts the uninstaller with the inherited objects, answers its questions about the files it
// cannot move, and returns its result. answerMode keeps the last answer, also when this raises.
std::uint32_t RunAndWait(const Uninstaller& uninstaller, ncstring command, bool inPlace, bool sameDirectory,
                         std::uint32_t& answerMode, const UninstallerCalls& calls) {
  const InstallerState& state = InstallerState::Get();
  SECURITY_ATTRIBUTES attributes = Inheritable();
  const UniqueHandle resultBlock = Inherited(
      CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 4, nullptr), u"CreateFileMapping()");
  const UniqueMappedView resultView = MapView(resultBlock.Get(), FILE_MAP_READ, 4);
  const UniqueHandle doneEvent = Inherited(CreateEventW(&attributes, TRUE, FALSE, nullptr), u"CreateEvent()");
  // Owned by this thread from its creation and never released: the uninstaller sees it abandoned
  // when the installer is gone.
  const UniqueHandle queryMutex = Inherited(CreateMutexW(&attributes, TRUE, nullptr), u"CreateMutex()");
  const UniqueHandle queryBlock = Inherited(
      CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 4096, nullptr), u"CreateFileMapping()");
  const UniqueMappedView queryView = MapView(queryBlock.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 4096);
  const UniqueHandle queryEvent = Inherited(CreateEventW(&attributes, TRUE, FALSE, nullptr), u"CreateEvent()");
  const UniqueHandle answerEvent = Inherited(CreateEventW(&attributes, TRUE, FALSE, nullptr), u"CreateEvent()");

  UpgradeHandles handles;
  handles.resultBlock = HandleValue(resultBlock);
  handles.doneEvent = HandleValue(doneEvent);
  handles.queryMutex = HandleValue(queryMutex);
  handles.queryBlock = HandleValue(queryBlock);
  handles.queryEvent = HandleValue(queryEvent);
  handles.answerEvent = HandleValue(answerEvent);
  command += uninstaller.UpgradeOptions(handles, state.m_usingLogUtility, state.m_usingHvUpdateLauncher, sameDirectory);

  StdOut().WriteLine(u"Starting uninstaller");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  UniqueProcessInformation process;
  if (!calls.StartProcess(WinBuffer(command.data()), &startup, process.Put())) ThrowCallFailed(u"CreateProcess()");

  std::uint32_t resultCode = 0;
  for (;;) {
    const bool onProcess = process.Process() != nullptr;
    const HANDLE waitFor[2] = {onProcess ? process.Process() : doneEvent.Get(), queryEvent.Get()};
    const DWORD waited = WaitForMultipleObjects(2, waitFor, FALSE, INFINITE);
    if (waited == WAIT_FAILED) ThrowCallFailed(u"WaitForMultipleObjects()");
    if (waited != WAIT_OBJECT_0) {
      if (!ResetEvent(queryEvent.Get())) ThrowCallFailed(u"ResetEvent()");
      const std::uint32_t answer = DecideMoveAnswer(answerMode, inPlace, state.m_force, uninstaller.m_neverQueryUser,
                                                    state.m_interactive, [&]() -> std::uint32_t {
                                                      switch (calls.AskAboutMove(queryView.Get())) {
                                                        case IDIGNORE:
                                                          return kMoveAnswerIgnore;
                                                        case IDCANCEL:
                                                          return kMoveAnswerAbort;
                                                        default:
                                                          return kMoveAnswerRetry;
                                                      }
                                                    });
      answerMode = answer;
      *static_cast<volatile std::uint32_t*>(queryView.Get()) = answer;
      if (!SetEvent(answerEvent.Get())) ThrowCallFailed(u"SetEvent()");
      continue;
    }
    if (onProcess) {
      DWORD exitCode = 0;
      if (!GetExitCodeProcess(process.Process(), &exitCode)) ThrowCallFailed(u"GetExitCodeProcess()");
      if (exitCode & 1) {
        // The work goes on in another process, which reports through the result block.
        process.Reset();
        continue;
      }
      resultCode = exitCode;
    } else {
      resultCode = *static_cast<const volatile std::uint32_t*>(resultView.Get());
    }
    break;
  }
  StdOut().WriteLine(ncstring(u"Uninstaller wait completed, exit code 0x") + HexText(resultCode, 1));
  return resultCode;
}

}  // namespace

ncstring UninstallerCalls::ReadInstallDir(std::u16string_view keyName) const {
  return ReadUninstallKeyValue(keyName, u"InstallDir");
}

ncstring UninstallerCalls::FullPath(std::u16string_view path) const {
  std::optional<ncstring> full = TryMakeAbsolutePath(path);
  return full ? std::move(*full) : ncstring(path);
}

ncstring UninstallerCalls::ExtractNewUninstaller(std::uint32_t resourceId) const {
  ncstring directory;
  try {
    directory = CreateSecureTempDir(u"Halvern-");
  } catch (const WException& error) {
    throw InstallError(ncstring(u"Creating temporary directory for \"uninst.exe\" extraction failed: ") +
                           error.Description(),
                       0);
  }
  // The directory goes at the next restart, after the file in it; a failure to schedule it is
  // only left behind.
  const ScopeExit directoryGuard([&directory]() noexcept {
    try {
      ZARoz::ScheduleDeleteOnReboot(directory.view());
    } catch (...) {
      // Left behind in the temporary directory.
    }
  });

  WriteFilesFromLzmaStream extraction;
  try {
    extraction.Run(resourceId, directory.view(), 1);
  } catch (const InstallError& error) {
    throw InstallError(ncstring(u"Extracting \"uninst.exe\" to temporary directory failed: ") + error.Description(), 0);
  }
  if (extraction.CreatedFiles().size() != 1) {
    EnsureCheckFailed("Uninstaller::Run", "writeFile.GetCreatedFiles().size() == 1", __LINE__);
  }
  ncstring file = extraction.CreatedFiles().front();
  ZARoz::ScheduleDeleteOnReboot(file.view());
  extraction.Commit();
  return file;
}

BOOL UninstallerCalls::StartProcess(LPWSTR commandLine, STARTUPINFOW* startup, PROCESS_INFORMATION* process) const {
  return CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, startup, process);
}

int UninstallerCalls::AskAboutMove(const void* queryBlock) const { return RunMoveQueryDialog(queryBlock); }

int UninstallerCalls::Prompt(std::uint32_t flags, std::u16string_view text) const {
  return ShowInstallerMessage(flags, text);
}

std::uint32_t UninstallerCalls::RestartWindows() const {
  ProcessPrivilege& shutdown = SeShutdownPrivilege();
  const bool held = shutdown.Acquire();
  DWORD error = 0;
  if (!ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_UPGRADE)) error = GetLastError();
  if (held) shutdown.Release();
  return error;
}

void UninstallerCalls::Pause(std::uint32_t milliseconds) const { Sleep(milliseconds); }

const UninstallerCalls& UninstallerCalls::System() {
  static const UninstallerCalls calls;
  return calls;
}

void RunUninstaller(const Uninstaller& uninstaller, const UninstallerCalls& calls) {
  InstallerState& state = InstallerState::Get();
  if (!uninstaller.m_newVersion.IsValid()) EnsureCheckFailed("Uninstaller::Run", "m_newVersion.Valid()", __LINE__);
  const ncstring displayName = uninstaller.ExistingDisplayName();
  StdOut().WriteLine(ncstring(u"Uninstalling the existing ") + displayName + u" installation");
  const ncstring productName = uninstaller.m_productName.empty() ? state.m_productTitle : uninstaller.m_productName;
  const ncstring keyName = uninstaller.KeyName(state.m_productTitle.view());

  ncstring existingDirectory = uninstaller.m_existingInstallDir;
  if (existingDirectory.empty()) existingDirectory = calls.ReadInstallDir(keyName.view());
  bool inPlace = true;
  bool sameDirectory = false;
  if (!existingDirectory.empty()) {
    existingDirectory = calls.FullPath(existingDirectory.view());
    const ncstring newDirectory = calls.FullPath(state.m_installDir.view());
    sameDirectory = inPlace = EqualsOrdinalIgnoreCase(newDirectory.view(), existingDirectory.view());
  }

  UninstallRunResult result;
  result.inPlace = inPlace;
  try {
    ncstring command;
    if (uninstaller.UsesNewUninstaller()) {
      StdOut().WriteLine(u"Extracting new uninstaller");
      const ncstring program = calls.ExtractNewUninstaller(uninstaller.m_payloadResourceId);
      command = ncstring(u"\"") + program + u"\" \"" + keyName + u"\"";
    } else {
      StdOut().WriteLine(u"Using existing uninstaller");
      command = uninstaller.m_uninstallCommand;
    }
    result.resultCode = RunAndWait(uninstaller, std::move(command), inPlace, sameDirectory, result.answerMode, calls);
  } catch (const WException& error) {
    result.resultCode = 0;
    result.failureText = ncstring(u"Uninstallation failed: ") + error.Description();
  } catch (const std::exception& error) {
    result.resultCode = 0;
    result.failureText = ncstring(u"Uninstallation failed: ");
    if (auto wide = TryNarrowToWide(error.what(), kCodePageAnsi)) {
      result.failureText += *wide;
    } else {
      result.failureText += u"[Error converting std::exception message to Unicode]";
    }
  }

  UninstallOutcomeContext context;
  context.interactive = state.m_interactive;
  context.force = state.m_force;
  context.abortOnWarnings = state.m_abortOnWarnings;
  context.existingDisplayName = displayName;
  context.productName = productName;
  context.productTitle = state.m_productTitle;
  context.printLine = [](std::u16string_view line) { StdOut().WriteLine(line); };
  context.prompt = [&calls](std::uint32_t flags, std::u16string_view text) { return calls.Prompt(flags, text); };
  context.sleep = [&calls](std::uint32_t milliseconds) { calls.Pause(milliseconds); };
  context.restartWindows = [&calls] { return calls.RestartWindows(); };
  context.warnings = &state.m_warnings;
  HandleUninstallOutcome(std::move(result), context);
}

void Uninstaller::Run() { RunUninstaller(*this, UninstallerCalls::System()); }

}  // namespace kesto
