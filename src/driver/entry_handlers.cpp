/*
 * Calls the run function inside one try block and maps what it throws to an exit code. Relaunches,
 * silent exits, usage errors and a second installer have reports of their own; the other failures
 * handled here go through ReportError. Message boxes depend on the interactive mode, log records
 * do not.
 */
#include "driver/entry_handlers.h"

#include <exception>

#include "driver/cmd_line.h"
#include "installer/exit_codes.h"
#include "installer/install_error.h"
#include "installer/installer_state.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "driver/usage_text.h"
#include "support/text_convert.h"

namespace kesto {
namespace {

// Read when a report is made, so a mode set during the run counts.
bool Interactive() { return InstallerState::Get().m_interactive; }

// "ERROR: " + text on a line of its own, the message box with the text, the log record.
std::uint32_t ReportError(OutStream& out, RunReporter& reporter, std::u16string_view text, std::uint32_t code) {
  out.EndLine();
  out.Write(u"ERROR: ");
  out.Write(text);
  out.EndLine();
  if (Interactive()) reporter.ShowMessage(kMbIconError, text);
  reporter.LogFailure(code, text);
  return code;
}

}  // namespace

// Handlers are tried from top to bottom. CmdLine::Err derives from WStrException, so its handler
// has to come first, or a usage error would end with kTerminatedByException. A type that no
// handler matches passes on to the caller.
std::uint32_t RunWithHandlers(const std::function<void()>& run, OutStream& out, RunReporter& reporter) {
  try {
    run();
    return exit_code::kSuccess;
  } catch (const RelaunchExit& exit) {
    // Nothing is printed or logged here; RelaunchElevated has already written the copy's exit code
    // to the console.
    return exit.exitCode;
  } catch (const SilentExit& exit) {
    if (exit.exitCode == exit_code::kHelpDisplayed) {
      out.Write(FullUsageText());
    } else if (exit.exitCode == exit_code::kUsageError) {
      out.Write(ShortUsageText());
    } else if (exit.exitCode == exit_code::kExitCodeHelpDisplayed) {
      out.Write(ExitCodeHelpText());
    }
    // Every silent exit is recorded, a help display included, with no text.
    reporter.LogFailure(exit.exitCode, u"");
    return exit.exitCode;
  } catch (const CmdLine::Err& error) {
    const ncstring text = ncstring(u"Usage error: ") + error.Description();
    out.EndLine();
    out.Write(text);
    out.EndLine();
    out.EndLine();
    out.Write(ShortUsageText());
    if (Interactive()) reporter.ShowMessage(kMbIconError, text);
    reporter.LogFailure(exit_code::kUsageError, text);
    return exit_code::kUsageError;
  } catch (const InstallError& error) {
    // This case is a warning, without the "ERROR: " and "Exception caught: " prefixes.
    if (error.ExitCode() == exit_code::kAnotherInstallerRunning) {
      out.EndLine();
      out.Write(error.Description());
      out.EndLine();
      if (Interactive()) reporter.ShowMessage(kMbIconWarning, error.Description());
      reporter.LogFailure(exit_code::kAnotherInstallerRunning, error.Description());
      return exit_code::kAnotherInstallerRunning;
    }
    // An error that carries code 0 would look like success to whoever started the program, so it
    // gets the general failure code.
    const std::uint32_t code = error.ExitCode() != 0 ? error.ExitCode() : exit_code::kTerminatedByException;
    return ReportError(out, reporter, ncstring(u"Exception caught: ") + error.Description(), code);
  } catch (const WStrException& error) {
    return ReportError(out, reporter, ncstring(u"Exception caught: ") + error.Description(),
                       exit_code::kTerminatedByException);
  } catch (const std::exception& error) {
    ncstring text(u"std::exception caught: ");
    // The conversion can fail, and the fixed text then takes the place of the message so that the
    // failure is still reported.
    if (auto wide = TryNarrowToWide(error.what(), kCodePageAnsi)) {
      text += *wide;
    } else {
      text += u"[Error converting std::exception message to Unicode]";
    }
    return ReportError(out, reporter, text, exit_code::kTerminatedByException);
  }
}

}  // namespace kesto
