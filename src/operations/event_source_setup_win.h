#pragma once

// SetupHvEventSource: puts the event-source program of the installer's Event Log entries into the
// native system directory and has it register the source ("HvEventSource.exe register"). A program
// already there that registers is left alone; one that does not is moved aside (deleted at the
// next restart) and replaced by the variant of the payload that matches the running Windows.
// Nothing of this is rolled back: the program stays in the system directory.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "installer/error_policy.h"
#include "support/nc_err.h"
#include "support/nc_string.h"
#include "support/seam_ref.h"
#include "support/wow64_redirection_win.h"

namespace kesto {

inline constexpr std::u16string_view kEventSourceProgramName = u"HvEventSource.exe";

// Writes the event-source program of the payload into the given directory (a single-file
// extraction, committed at once). Raises InstallError when it cannot.
using EventSourceExtraction = std::function<void(std::u16string_view systemDirectory)>;

// The system calls of the setup; tests replace them (a system directory of their own, a
// registration command that answers what the test wants).
class EventSourceSetupCalls : public ZARoz::Wow64RedirectionCalls {
 public:
  // GetSystemDirectoryW; empty with the error on failure.
  virtual ncstring SystemDirectory(DWORD* error) const;
  virtual DWORD FileAttributes(LPCWSTR path) const;
  // SpawnChildAndWait: false with the record filled when the command could not be run.
  virtual bool RunAndWait(std::u16string_view commandLine, std::uint32_t& exitCode, NcErr& error) const;
  // Moves the file to a free name made of its path and the suffix; false with the error.
  virtual bool MoveAside(std::u16string_view path, std::u16string_view suffix, ncstring& newPath,
                         DWORD& error) const;
  // Deletes the file at the next restart of Windows. Raises the program's exceptions.
  virtual void DeleteAtRestart(std::u16string_view path) const;

  static const EventSourceSetupCalls& System();
};

class SetupHvEventSource : public InstallErrorHandler {
 public:
  // Does the whole setup. Every failure goes to the error policy with exit code 117: the run ends
  // there, or goes on when the failure is passed over.
  SetupHvEventSource(const EventSourceExtraction& extract, const MessagePrompt& prompt = InstallerPrompt(),
                     SeamRef<EventSourceSetupCalls> calls = EventSourceSetupCalls::System());

  ncstring FailureContext() const override { return ncstring(u"Error registering event source."); }
  std::uint32_t FailureExitCode() const override;
  // Register().
  void Execute() override { Register(); }

  // Runs "<program> register"; a failure goes to the error policy.
  void Register();

  const ncstring& ProgramPath() const noexcept { return m_path; }

 private:
  // The command's exit code; raises the runner's failure when the command cannot be run.
  std::uint32_t RunRegistration() const;
  // Steps before the registration; false when the program already there registered.
  bool PlaceProgram(const EventSourceExtraction& extract);

  MessagePrompt m_prompt;
  SeamRef<EventSourceSetupCalls> m_calls;
  ncstring m_path;
};

}  // namespace kesto
