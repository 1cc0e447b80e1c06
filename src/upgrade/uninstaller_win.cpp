/*
 * Runs the uninstaller of an existing installation as a child process and passes its result to the
 * outcome code. RunUninstaller settles names and directories, then takes either a program
 * extracted from the payload or the registered one after its checks. RunAndWait shares two memory
 * blocks, a mutex and three events with the child, and answers its questions until a result is
 * known. Standard and WException errors on the way become a failure text, so
 * HandleUninstallOutcome decides about them as it does about a bad result code. UninstallerCalls
 * gathers the system access these steps use.
 */
#include "upgrade/uninstaller_win.h"

#include <cstdint>
#include <exception>
#include <utility>

#include "installer/install_error.h"
#include "installer/installer_message.h"
#include "installer/installer_state.h"
#include "payload/write_files_from_lzma_stream_win.h"
#include <shlobj.h>

#include "installer/exit_codes.h"
#include "installer/message_flags.h"
#include "installer/product.h"
#include "security/process_privilege_win.h"
#include "security/security_descriptor_win.h"
#include "support/child_process_win.h"
#include "support/ensure.h"
#include "support/path_forms.h"
#include "support/process_elevation_win.h"
#include "support/process_job_win.h"
#include "support/system_paths_win.h"
#include "support/scope_exit.h"
#include "support/scoped_handle_win.h"
#include "support/exceptions.h"
#include "support/full_path_win.h"
#include "support/number_text.h"
#include "support/ordinal_compare.h"
#include "support/out_stream.h"
#include "support/text_convert.h"
#include "support/win_text_win.h"
#include "security/program_signature_win.h"
#include "security/publisher_check.h"
#include "ui/install_progress.h"
#include "ui/progress_window_win.h"
#include "upgrade/existing_installation_win.h"
#include "upgrade/move_query_dialog_win.h"
#include "upgrade/uninstaller_outcome.h"

namespace kesto {
namespace {

// Has to follow the failed call directly, because any other call in between may change the
// thread's last error.
[[noreturn]] void ThrowCallFailed(const char16_t* callName) { throw WinApiError(GetLastError(), ncstring(callName)); }

// An inheritable, unnamed kernel object; the call's failure raises.
UniqueHandle Inherited(HANDLE handle, const char16_t* callName) {
  // The functions used here to create mappings, events and mutexes report failure as null, not as
  // INVALID_HANDLE_VALUE.
  if (handle == nullptr) ThrowCallFailed(callName);
  return UniqueHandle(handle);
}

UniqueMappedView MapView(HANDLE mapping, DWORD access, SIZE_T size) {
  UniqueMappedView view(MapViewOfFile(mapping, access, 0, 0, size));
  if (!view) ThrowCallFailed(u"MapViewOfFile()");
  return view;
}

// An inherited handle has the same value in the child, so the number can travel on the command
// line.
std::uint64_t HandleValue(const UniqueHandle& handle) { return reinterpret_cast<std::uintptr_t>(handle.Get()); }

SECURITY_ATTRIBUTES Inheritable() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  // Null gives the objects the default security of the process's token.
  attributes.lpSecurityDescriptor = nullptr;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

// Ends the wait for a handed-off result when no process of the job is left and the result never
// came: an uninstaller that crashed, called abort() or exited with 1 without a successor.
[[noreturn]] void EndedWithoutResult() { throw WStrException(ncstring(u"The uninstaller ended without a result")); }

// Starts the uninstaller with the inherited objects, answers its questions about the files it
// cannot move, and returns its result. answerMode keeps the last answer, also when this raises.
// The uninstaller and every process it starts run in a job: a handed-off result is waited for only
// while one of them runs. With drain, the processes get a moment to end after the result is known
// (their program is deleted next).
std::uint32_t RunAndWait(const Uninstaller& uninstaller, const ncstring& program, ncstring command, bool inPlace,
                         bool sameDirectory, std::uint32_t& answerMode, const ExtractedUninstaller& extracted,
                         const UninstallerCalls& calls) {
  // Only an extracted program is deleted after the run, so only then is it worth waiting for the
  // processes to leave it.
  const bool drain = extracted.Holds();
  const InstallerState& state = InstallerState::Get();
  SECURITY_ATTRIBUTES attributes = Inheritable();
  // Four bytes backed by the paging file, which Windows hands out zeroed. The installer maps them
  // for reading only; the child is the one that writes.
  const UniqueHandle resultBlock = Inherited(
      CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 4, nullptr), u"CreateFileMapping()");
  const UniqueMappedView resultView = MapView(resultBlock.Get(), FILE_MAP_READ, 4);
  // Manual reset, as are the two events below: a signal stays until someone resets it, so it is
  // not lost when it comes between two waits.
  const UniqueHandle doneEvent = Inherited(CreateEventW(&attributes, TRUE, FALSE, nullptr), u"CreateEvent()");
  // Owned by this thread from its creation and never released: the uninstaller sees it abandoned
  // when the installer is gone.
  const UniqueHandle queryMutex = Inherited(CreateMutexW(&attributes, TRUE, nullptr), u"CreateMutex()");
  const UniqueHandle queryBlock = Inherited(
      CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 4096, nullptr), u"CreateFileMapping()");
  // The answer goes to the first four bytes; the error and the path of the question lie behind it.
  // The size has to agree with kMoveQueryBlockSize, by which the path is read.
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
  // The six objects and nothing else of this process.
  const HANDLE inherited[] = {resultBlock.Get(), doneEvent.Get(), queryMutex.Get(),
                              queryBlock.Get(),  queryEvent.Get(), answerEvent.Get()};

  StdOut().WriteLine(u"Starting uninstaller");
  UniqueProcessInformation process;
  // Started suspended, so that the program executes nothing before it has been checked and put
  // into the job. A process it started earlier than that would stay outside the job and not be
  // counted.
  if (!calls.StartProcess(WinText(program), WinBuffer(command.data()), inherited, CREATE_SUSPENDED, process.Put())) {
    ThrowCallFailed(u"CreateProcess()");
  }
  // Without a job (the installer runs in one that allows none inside it, before Windows 8) a
  // handed-off result is waited for as long as it takes.
  if (!extracted.IsProgramOf(process.Process())) {
    // The process is still suspended, so it has changed nothing when it is ended here.
    TerminateProcess(process.Process(), ERROR_BAD_PATHNAME);
    throw WStrException(ncstring(u"The program started as \"") + program + u"\" is not the program extracted");
  }
  const ProcessJob job;
  // A failed assignment is not an error; it only turns off the polling and the final drain.
  const bool inJob = job.Assign(process.Process());
  if (ResumeThread(process.Thread()) == static_cast<DWORD>(-1)) {
    // Saved first, because TerminateProcess may change the last error. Without the termination the
    // process would stay behind suspended.
    const DWORD error = GetLastError();
    TerminateProcess(process.Process(), error);
    throw WinApiError(error, u"ResumeThread()");
  }

  std::uint32_t resultCode = 0;
  for (;;) {
    // The loop has two phases. At first the process handle shows the end; once that process has
    // handed its work on, the handle is empty and the done event takes its place.
    const bool onProcess = process.Process() != nullptr;
    const HANDLE waitFor[2] = {onProcess ? process.Process() : doneEvent.Get(), queryEvent.Get()};
    // If both objects are signalled, the wait reports the first, so a result goes before a
    // question. The time limit serves to count the job's processes; without a job there is nothing
    // to count.
    const DWORD waited = WaitForMultipleObjects(2, waitFor, FALSE, inJob ? kUninstallerPollMilliseconds : INFINITE);
    if (waited == WAIT_FAILED) ThrowCallFailed(u"WaitForMultipleObjects()");
    if (waited == WAIT_TIMEOUT) {
      // While the first process is being waited for, its own handle tells when it ends, so a
      // timeout means nothing. Afterwards an unknown count is taken as 1, still running, so that a
      // failed count does not give up a live uninstaller. The event is then tested once more,
      // because it may have been set between the timeout and the count.
      if (onProcess || job.ActiveProcesses().value_or(1) != 0) continue;
      // The last process ended: the result is there now or never.
      if (WaitForSingleObject(doneEvent.Get(), 0) == WAIT_OBJECT_0) {
        // Another process writes this memory; volatile makes the compiler read it here.
        resultCode = *static_cast<const volatile std::uint32_t*>(resultView.Get());
        break;
      }
      EndedWithoutResult();
    }
    if (waited != WAIT_OBJECT_0) {
      // Reset before the answer is given. Done afterwards, it could wipe out the next question,
      // which the uninstaller may raise as soon as it has its answer.
      if (!ResetEvent(queryEvent.Get())) ThrowCallFailed(u"ResetEvent()");
      // After the user canceled the installation, the uninstaller is told to put back what it moved.
      InstallProgress* const progress = state.m_progress;
      const auto canceled = [progress] { return progress != nullptr && progress->CancelRequested(); };
      const auto ask = [&]() -> std::uint32_t {
        // A Cancel confirmed while the question is open ends it as its Abort.
        const ScopedCancelAction closeQuestion(progress,
                                               [thread = GetCurrentThreadId()] { CancelDialogsOfThread(thread); });
        // Tested again now that the cancel action is in place: a Cancel that came just before it
        // would have found no dialog to close.
        if (canceled()) return kMoveAnswerAbort;
        switch (calls.AskAboutMove(queryView.Get())) {
          case IDIGNORE:
            return kMoveAnswerIgnore;
          // The dialog's Abort arrives as IDCANCEL. A value other than this and IDIGNORE counts as
          // Retry, so an unexpected one neither skips the file nor aborts.
          case IDCANCEL:
            return kMoveAnswerAbort;
          default:
            return kMoveAnswerRetry;
        }
      };
      // A cancellation outranks an earlier Ignore, which DecideMoveAnswer would otherwise repeat
      // for each further file.
      const std::uint32_t answer =
          canceled() ? kMoveAnswerAbort
                     : DecideMoveAnswer(answerMode, inPlace, state.m_force, uninstaller.m_neverQueryUser,
                                        state.m_interactive, ask);
      // The answer has to be in the block before the event is set, since the event is what tells
      // the uninstaller to read it. An Ignore or Abort kept here settles later questions without
      // asking again.
      answerMode = answer;
      *static_cast<volatile std::uint32_t*>(queryView.Get()) = answer;
      if (!SetEvent(answerEvent.Get())) ThrowCallFailed(u"SetEvent()");
      continue;
    }
    if (onProcess) {
      DWORD exitCode = 0;
      if (!GetExitCodeProcess(process.Process(), &exitCode)) ThrowCallFailed(u"GetExitCodeProcess()");
      if (exitCode == kHandedOffExitCode) {
        // The work goes on in another process, which reports through the result block. Any other
        // code with bit 0 (an exception's code, 3 after abort()) is a result: a failure.
        process.Reset();
        // With the process handle gone, the next round waits for the done event.
        continue;
      }
      resultCode = exitCode;
    } else {
      resultCode = *static_cast<const volatile std::uint32_t*>(resultView.Get());
    }
    break;
  }
  StdOut().WriteLine(ncstring(u"Uninstaller wait completed, exit code 0x") + HexText(resultCode, 1));
  if (drain && inJob) {
    // Here an unknown count is taken as 0, the opposite of the wait above: a failed count ends the
    // drain at once. The counter grows by one poll interval per sleep, which bounds the delay even
    // if a process stays.
    for (DWORD waited = 0; waited < kUninstallerDrainMilliseconds && job.ActiveProcesses().value_or(0) != 0;
         waited += kUninstallerPollMilliseconds) {
      Sleep(kUninstallerPollMilliseconds);
    }
  }
  return resultCode;
}

// The registered uninstaller's program: a quoted absolute path to an existing file in a folder
// that nobody but the system's trusted principals can change, signed by this installer's own
// publisher. Raises WStrException otherwise, after the analysis' reports.
ncstring CheckedRegisteredProgram(const ncstring& command, const UninstallerCalls& calls) {
  const ncstring program = RegisteredUninstallerProgram(command.view());
  if (program.empty()) {
    throw WStrException(ncstring(u"The registered uninstaller's command does not begin with the quoted full path of "
                                 u"a program: ") +
                        command);
  }
  // The checks below and the start use this one full form, so what is checked and what is run have
  // the same path.
  const ncstring full = calls.FullPath(program.view());
  const DWORD attributes = calls.FileAttributes(WinText(full));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw WStrException(ncstring(u"The registered uninstaller \"") + full + u"\" does not exist");
  }
  // The folder is checked as well as the file, because whoever may write there can put another
  // program in its place.
  const ncstring folder = SplitParent(full.view()).parent;
  const InstallDirAnalysis analysis = calls.AnalyzeFolder(folder.view());
  // "Possibly insecure" is refused too, and neither "-force" nor a question can pass it over,
  // unlike in CheckExtractionBase. The caller gets an exception, which it turns into a failed
  // uninstallation.
  if (analysis.verdict != InstallDirAnalysis::kSecure) {
    OutStream& out = StdOut();
    if (!analysis.principalReport.empty()) out.Write(analysis.principalReport);
    if (!analysis.errorReport.empty()) out.Write(analysis.errorReport);
    throw WStrException(ncstring(u"The registered uninstaller \"") + full +
                        u"\" is not run: its folder is insecure: " +
                        InsecureParentsMessage(analysis.verdict == InstallDirAnalysis::kPossiblyInsecure));
  }
  // An empty text means that there is no objection.
  const ncstring refusal = calls.SignatureRefusal(full.view());
  if (!refusal.empty()) {
    throw WStrException(ncstring(u"The registered uninstaller \"") + full + u"\" is not run: " + refusal);
  }
  return full;
}

// The folder the payload's uninstaller goes to, analysed when only administrators should be able
// to change it. A finding is decided like the installation directory's: "-force" passes it over,
// an interactive user may accept it, otherwise the run ends with 107.
void CheckExtractionBase(const UninstallerExtractionBase& base, const UninstallerCalls& calls) {
  // The temporary folder of a run that is not elevated belongs to the user anyway, so there is
  // nothing to analyse.
  if (!base.administratorsOnly) return;
  const InstallDirAnalysis analysis = calls.AnalyzeFolder(base.path.view());
  if (analysis.verdict == InstallDirAnalysis::kSecure) return;
  OutStream& out = StdOut();
  if (!analysis.principalReport.empty()) out.Write(analysis.principalReport);
  if (!analysis.errorReport.empty()) out.Write(analysis.errorReport);
  const ncstring message = ncstring(u"Directory for the extracted uninstaller is insecure: ") +
                           InsecureParentsMessage(analysis.verdict == InstallDirAnalysis::kPossiblyInsecure);
  const InstallerState& state = InstallerState::Get();
  // "-force" goes on without asking, an unattended run without it aborts, and in a dialog
  // everything but Yes aborts.
  bool abort = !state.m_force;
  if (abort && state.m_interactive) {
    abort = calls.Prompt(kMbYesNo | kMbIconWarning | kMbDefButton2,
                         (message + u"\n\nDo you want to continue with the installation anyway?").view()) != kIdYes;
  }
  // Called for an accepted finding as well, with abort false, so the message is passed on in both
  // cases.
  FinishDecision(abort, message.view(), exit_code::kUninstallFailed);
}

}  // namespace

ncstring UninstallerCalls::ReadInstallDir(std::u16string_view keyName) const {
  return ReadUninstallKeyValue(keyName, u"InstallDir");
}

ncstring UninstallerCalls::FullPath(std::u16string_view path) const {
  std::optional<ncstring> full = TryMakeAbsolutePath(path);
  // A path that cannot be made absolute is used as it stands, so callers get a text to compare or
  // report rather than an error.
  return full ? std::move(*full) : ncstring(path);
}

UninstallerExtractionBase UninstallerCalls::ExtractionBase() const {
  UninstallerExtractionBase base;
  // An elevated run uses a folder below the common program files, and base.administratorsOnly
  // makes CheckExtractionBase analyse it. Any other run uses the temporary folder.
  if (ProcessIsElevated()) {
    wchar_t commonFiles[MAX_PATH + 1] = {};
    const HRESULT result = SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, commonFiles);
    // The low 16 bits of an HRESULT made from a Windows error are that error: 0x80070005 gives 5,
    // access denied.
    if (FAILED(result)) throw WinApiError(static_cast<std::uint32_t>(result) & 0xFFFF, u"SHGetFolderPath()");
    base.path = JoinPath(FromWinText(commonFiles), kMakerFolderName);
    base.administratorsOnly = true;
    const DWORD attributes = GetFileAttributesW(WinText(base.path));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const std::unique_ptr<SecurityDescriptor> security = MakerFolderSecurity();
      SECURITY_ATTRIBUTES securityAttributes = security->Attributes();
      // Another process may create the folder after the attribute test, so "already exists" is no
      // failure. The descriptor given here then has no effect, and the later analysis judges the
      // folder as it is.
      if (!CreateDirectoryW(WinText(base.path), &securityAttributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw WinApiError(GetLastError(), ncstring(u"CreateDirectory(\"") + base.path + u"\")");
      }
    }
  } else {
    base.path = GetTempPathOrThrow();
    while (base.path.size() > 3 && base.path.view().back() == u'\\') base.path.pop_back();
  }
  // The long form, as the final path of what is made there reads.
  wchar_t longPath[32768];
  const DWORD length = GetLongPathNameW(WinText(base.path), longPath, 32768);
  // GetLongPathNameW returns 0 on failure and the needed size when the buffer is too small; in
  // both cases the path stays as it was.
  if (length > 0 && length < 32768) base.path = ncstring(FromWinText(longPath, length));
  return base;
}

InstallDirAnalysis UninstallerCalls::AnalyzeFolder(std::u16string_view path) const {
  return SecureInstallDirCalls::System().Analyze(path, false);
}

ExtractedUninstaller UninstallerCalls::ExtractNewUninstaller(std::uint32_t resourceId, std::u16string_view base) const {
  const std::unique_ptr<SecurityDescriptor> security = SecureTempDirSecurity();
  // SECURITY_ATTRIBUTES only points to a descriptor, so the object above has to live until the
  // folder has been created.
  SECURITY_ATTRIBUTES attributes = security->Attributes();
  try {
    return ExtractedUninstaller::Create(base, &attributes, [resourceId](std::u16string_view folder) {
      WriteFilesFromLzmaStream extraction;
      try {
        extraction.Run(resourceId, folder, 1);
      } catch (const InstallError& error) {
        throw InstallError(ncstring(u"Extracting \"uninst.exe\" to temporary directory failed: ") + error.Description(),
                           0);
      }
      // The one file is what gets started as the uninstaller; with none or several there would be
      // no telling which program to run.
      if (extraction.CreatedFiles().size() != 1) {
        EnsureCheckFailed("Uninstaller::Run", "writeFile.GetCreatedFiles().size() == 1", __LINE__);
      }
      ncstring file = extraction.CreatedFiles().front();
      // The file is the folder's, which goes with it.
      extraction.Commit();
      return file;
    });
  } catch (const InstallError&) {
    // Extraction errors already carry their own introduction. Passing them on here keeps the
    // handler below from adding the one about creating the folder.
    throw;
  } catch (const WException& error) {
    throw InstallError(ncstring(u"Creating temporary directory for \"uninst.exe\" extraction failed: ") +
                           error.Description(),
                       0);
  }
}

DWORD UninstallerCalls::FileAttributes(LPCWSTR path) const { return GetFileAttributesW(path); }

ncstring UninstallerCalls::SignatureRefusal(std::u16string_view program) const {
  // The yardstick is the signature of the running installer itself, read at the time of the check.
  const SignatureFacts facts = ReadProgramSignature(program);
  return PublisherRefusal(JudgePublisher(facts, ReadOwnSignature()), facts.trust);
}

BOOL UninstallerCalls::StartProcess(LPCWSTR application, LPWSTR commandLine, std::span<const HANDLE> inherited,
                                    DWORD flags, PROCESS_INFORMATION* process) const {
  return StartChildWithHandles(application, commandLine, inherited, flags, process);
}

int UninstallerCalls::AskAboutMove(const void* queryBlock) const { return RunMoveQueryDialog(queryBlock); }

int UninstallerCalls::Prompt(std::uint32_t flags, std::u16string_view text) const {
  return ShowInstallerMessage(flags, text);
}

std::uint32_t UninstallerCalls::RestartWindows() const {
  ProcessPrivilege& shutdown = SeShutdownPrivilege();
  // The restart is tried even without the privilege; ExitWindowsEx then supplies the error to
  // report. Only a privilege acquired here is released again.
  const bool held = shutdown.Acquire();
  DWORD error = 0;
  // The error is fetched before the release below, which may overwrite it.
  if (!ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_UPGRADE)) error = GetLastError();
  if (held) shutdown.Release();
  return error;
}

void UninstallerCalls::Pause(std::uint32_t milliseconds) const { Sleep(milliseconds); }

const UninstallerCalls& UninstallerCalls::System() {
  static const UninstallerCalls calls;
  return calls;
}

// Returns only when the installation goes on; the other ends leave by exception. The order
// matters: the uninstaller must be finished and its extracted program removed before the outcome
// is decided, because that step may end the run or restart Windows.
void RunUninstaller(const Uninstaller& uninstaller, const UninstallerCalls& calls) {
  InstallerState& state = InstallerState::Get();
  // UsesNewUninstaller compares against this version, so an invalid one is stopped before anything
  // is started.
  if (!uninstaller.m_newVersion.IsValid()) EnsureCheckFailed("Uninstaller::Run", "m_newVersion.Valid()", __LINE__);
  const ncstring displayName = uninstaller.ExistingDisplayName();
  StdOut().WriteLine(ncstring(u"Uninstalling the existing ") + displayName + u" installation");
  const ncstring productName = uninstaller.m_productName.empty() ? state.m_productTitle : uninstaller.m_productName;
  const ncstring keyName = uninstaller.KeyName(state.m_productTitle.view());

  ncstring existingDirectory = uninstaller.m_existingInstallDir;
  if (existingDirectory.empty()) existingDirectory = calls.ReadInstallDir(keyName.view());
  // With no directory known, the installation counts as in place, so a file that cannot be moved
  // is not simply ignored and result bit 0x2 still asks for a restart. It does not count as the
  // same directory, which keeps "-keepFileAssoc" off the command line.
  bool inPlace = true;
  bool sameDirectory = false;
  if (!existingDirectory.empty()) {
    existingDirectory = calls.FullPath(existingDirectory.view());
    const ncstring newDirectory = calls.FullPath(state.m_installDir.view());
    // Both sides have been through FullPath, so a relative spelling or a difference in case alone
    // does not make them two directories.
    sameDirectory = inPlace = EqualsOrdinalIgnoreCase(newDirectory.view(), existingDirectory.view());
  }

  if (state.m_progress != nullptr) state.m_progress->EnterStep(InstallStep::kRemovingExisting);
  UninstallRunResult result;
  result.inPlace = inPlace;
  // Held from its extraction until the uninstaller's result is known, then deleted.
  ExtractedUninstaller extracted;
  try {
    ncstring program;
    ncstring command;
    if (uninstaller.UsesNewUninstaller()) {
      StdOut().WriteLine(u"Extracting new uninstaller");
      UninstallerExtractionBase base;
      try {
        base = calls.ExtractionBase();
      } catch (const WException& error) {
        throw InstallError(ncstring(u"Creating temporary directory for \"uninst.exe\" extraction failed: ") +
                               error.Description(),
                           0);
      }
      // Outside the inner try, so that an insecure folder is not reported as a failure to create a
      // temporary directory.
      CheckExtractionBase(base, calls);
      extracted = calls.ExtractNewUninstaller(uninstaller.m_payloadResourceId, base.path.view());
      program = extracted.Program();
      // Program and key name are each quoted because either may contain blanks; RunAndWait appends
      // the options.
      command = ncstring(u"\"") + program + u"\" \"" + keyName + u"\"";
    } else {
      StdOut().WriteLine(u"Using existing uninstaller");
      program = CheckedRegisteredProgram(uninstaller.m_uninstallCommand, calls);
      // The registered command keeps its own arguments, while the checked full path is passed
      // separately as the program to start.
      command = uninstaller.m_uninstallCommand;
    }
    result.resultCode = RunAndWait(uninstaller, program, std::move(command), inPlace, sameDirectory,
                                   result.answerMode, extracted, calls);
    extracted.Remove();
  } catch (const WException& error) {
    // Code 0 makes HandleUninstallOutcome keep this text instead of deriving one from a code. The
    // answer mode is left alone, so an Abort given before the error still counts.
    result.resultCode = 0;
    result.failureText = ncstring(u"Uninstallation failed: ") + error.Description();
  } catch (const std::exception& error) {
    result.resultCode = 0;
    result.failureText = ncstring(u"Uninstallation failed: ");
    // what() is a narrow text and its conversion can fail; the fixed text then still marks the run
    // as failed.
    if (auto wide = TryNarrowToWide(error.what(), kCodePageAnsi)) {
      result.failureText += *wide;
    } else {
      result.failureText += u"[Error converting std::exception message to Unicode]";
    }
  }

  if (state.m_progress != nullptr && state.m_progress->CancelRequested()) {
    // The run stops here; what the uninstaller removed without asking cannot be brought back.
    if (result.failureText.empty() && result.resultCode == 0 && result.answerMode != kMoveAnswerAbort) {
      // Said only after a plain success: code 0, no failure text and no Abort that would have made
      // the uninstaller put the files back.
      StdOut().WriteLine(ncstring(u"The existing ") + displayName +
                         u" installation was removed before the installation was canceled.");
    }
    state.m_progress->Checkpoint();
  }

  UninstallOutcomeContext context;
  context.interactive = state.m_interactive;
  context.force = state.m_force;
  context.abortOnWarnings = state.m_abortOnWarnings;
  context.existingDisplayName = displayName;
  context.productName = productName;
  context.productTitle = state.m_productTitle;
  context.printLine = [](std::u16string_view line) { StdOut().WriteLine(line); };
  // The callbacks hold calls by reference, which is enough because the context does not outlive
  // this function.
  context.prompt = [&calls](std::uint32_t flags, std::u16string_view text) { return calls.Prompt(flags, text); };
  context.sleep = [&calls](std::uint32_t milliseconds) { calls.Pause(milliseconds); };
  context.restartWindows = [&calls] { return calls.RestartWindows(); };
  context.warnings = &state.m_warnings;
  HandleUninstallOutcome(std::move(result), context);
}

void Uninstaller::Run() { RunUninstaller(*this, UninstallerCalls::System()); }

}  // namespace kesto
