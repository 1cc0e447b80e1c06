/*
 * Gets the event source program into the system directory and runs it to register. The constructor
 * does the whole job: PlaceProgram tries a program already there, and if that fails moves it aside
 * and extracts a new one, which Register then runs. Placement problems travel to the constructor
 * as SetupFailure, registration problems stay in Register, and both end in HandleError, which
 * returns when the failure is passed over.
 */
#include "operations/event_source_setup_win.h"

#include "installer/exit_codes.h"
#include "installer/install_error.h"
#include "support/child_process_win.h"
#include "support/delete_on_reboot_win.h"
#include "support/exceptions.h"
#include "support/file_objects_win.h"
#include "support/number_text.h"
#include "support/out_stream.h"
#include "support/path_forms.h"
#include "support/system_paths_win.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

constexpr std::u16string_view kMovedAsideSuffix = u".bak";

// A failure of the setup, on its way to the error policy.
struct SetupFailure {
  ncstring detail;
};

}  // namespace

ncstring EventSourceSetupCalls::SystemDirectory(DWORD* error) const { return kesto::SystemDirectory(error); }

DWORD EventSourceSetupCalls::FileAttributes(LPCWSTR path) const { return GetFileAttributesW(path); }

bool EventSourceSetupCalls::RunAndWait(std::u16string_view commandLine, std::uint32_t& exitCode, NcErr& error) const {
  return SpawnChildAndWait(exitCode, error, commandLine);
}

bool EventSourceSetupCalls::MoveAside(std::u16string_view path, std::u16string_view suffix, ncstring& newPath,
                                      DWORD& error) const {
  // Constructing the object performs the move and fills newPath; the lines after it only read the
  // outcome.
  ZARoz::CFileMove move(path, suffix, newPath);
  if (!move.Failed()) return true;
  error = move.ErrorCode();
  return false;
}

void EventSourceSetupCalls::DeleteAtRestart(std::u16string_view path) const {
  ZARoz::CDeleteOnReboot deletion(path);
  deletion.Schedule();
}

const EventSourceSetupCalls& EventSourceSetupCalls::System() {
  static const EventSourceSetupCalls calls;
  return calls;
}

SetupHvEventSource::SetupHvEventSource(const EventSourceExtraction& extract, const MessagePrompt& prompt,
                                       SeamRef<EventSourceSetupCalls> calls)
    : m_prompt(prompt), m_calls(calls) {
  // On 64-bit Windows the system directory is the native one.
  ZARoz::Wow64RedirectionOff redirection(m_calls.Get());
  // Stays true when PlaceProgram throws, so after a passed-over failure the registration is still
  // tried; a failed move, for example, leaves the old program in place to be run again.
  bool registerNow = true;
  try {
    registerNow = PlaceProgram(extract);
  } catch (const SetupFailure& failure) {
    HandleError(failure.detail, m_prompt);
  }
  // Without the system directory there is no program to run: a bare name would be looked for along
  // the search path, where anyone may have put one.
  if (registerNow && !m_path.empty()) Register();
}

std::uint32_t SetupHvEventSource::FailureExitCode() const { return exit_code::kEventSourceNotRegistered; }

bool SetupHvEventSource::PlaceProgram(const EventSourceExtraction& extract) {
  DWORD error = 0;
  const ncstring systemDirectory = m_calls->SystemDirectory(&error);
  if (systemDirectory.empty()) {
    throw SetupFailure{ncstring(u"Could not retrieve system directory: ") +
                       WinApiError(error, u"GetSystemDirectory()").Description()};
  }
  // Set only once the directory is known; the constructor takes an empty path as nothing to run.
  m_path = JoinPath(systemDirectory, kEventSourceProgramName);

  // Unreadable attributes count as no program, and the extraction follows directly.
  if (m_calls->FileAttributes(WinText(m_path)) != INVALID_FILE_ATTRIBUTES) {
    // A program that registers is all the setup needs.
    try {
      // False tells the constructor that registration is already done, so it does not run the
      // program twice.
      if (RunRegistration() == 0) return false;
    } catch (const WException&) {
      // It could not be run: it is replaced like one that fails.
    }
    ncstring movedTo;
    DWORD moveError = 0;
    // The old file has to leave its name before the extraction writes a new one there.
    if (!m_calls->MoveAside(m_path.view(), kMovedAsideSuffix, movedTo, moveError)) {
      throw SetupFailure{ncstring(u"Could not move existing event source file from System32: ") +
                         WinApiError(moveError, u"MoveFileW()").Description()};
    }
    try {
      m_calls->DeleteAtRestart(movedTo.view());
    } catch (const WException& e) {
      throw SetupFailure{ncstring(u"Could not schedule deletion of \"") + movedTo + u"\": " + e.Description()};
    }
  }

  StdOut().WriteLine(u"Installing Halvern event source for Windows Event Log messages.");
  try {
    extract(systemDirectory.view());
  } catch (const InstallError& e) {
    throw SetupFailure{ncstring(u"Extracting \"HvEventSource.exe\" failed: ") + e.Description()};
  }
  return true;
}

std::uint32_t SetupHvEventSource::RunRegistration() const {
  // Needed here besides the constructor's own guard, since Register and Execute can be called
  // after the constructor has returned.
  ZARoz::Wow64RedirectionOff redirection(m_calls.Get());
  // The quotes keep a directory with blanks in one piece.
  const ncstring commandLine = ncstring(u"\"") + m_path + u"\" register";
  std::uint32_t exitCode = 0;
  NcErr error;
  // An exception means the command could not be run; a non-zero return means it ran and reported
  // failure.
  if (!m_calls->RunAndWait(commandLine.view(), exitCode, error)) ThrowNcErr(error);
  return exitCode;
}

void SetupHvEventSource::Register() {
  ncstring detail;
  try {
    const std::uint32_t exitCode = RunRegistration();
    if (exitCode == 0) return;
    detail = ncstring(u"Error code 0x") + HexText(exitCode, 8) + u" received";
  } catch (const WException& e) {
    detail = e.Description();
  }
  HandleError(detail, m_prompt);
}

}  // namespace kesto
