/*
 * Lets a run with administrator rights go on and ends any other run by throwing. ElevateIfNeeded
 * makes the rights test first and then either hands over to RelaunchElevated, which does not
 * return, or refuses the run. The test, the prompt and the relaunch are passed in as functions, so
 * the decision itself makes no system calls.
 */
#include "driver/elevation.h"

#include "installer/exit_codes.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "support/error_text.h"
#include "support/out_stream.h"

namespace kesto {

ncstring AdminTestFailureEntry(std::u16string_view callName, std::uint32_t error) {
  return ncstring(u"NoCrtIsElevatedAdmin(): Could not determine user rights: ") +
         DescribeErrorWithCode(kErrorKindWindows, error, callName);
}

namespace {

constexpr std::uint32_t kErrorCancelled = 1223;  // the user declined the elevation prompt

// Starts the elevated copy and ends the run with its exit code.
[[noreturn]] void RelaunchElevated(const ExitCodeSummaryFunction& summary, const RelaunchFunction& relaunch) {
  OutStream& out = StdOut();
  out.Write(u"Restarting process as administrator");
  out.EndLine();
  std::uint32_t exitCode = 0;
  NcErr error;
  // With -noRelaunch, a copy that still lacks the rights is refused and does not start yet another
  // copy.
  if (!relaunch(exitCode, error, u"-noRelaunch")) {
    // The number means a declined prompt only as a Windows error, so the kind is tested as well.
    if (error.kind == kErrorKindWindows && error.code == kErrorCancelled) {
      out.Write(u"Canceled by user");
      out.EndLine();
      throw SilentExit{exit_code::kInsufficientPrivileges};
    }
    ThrowNcErr(error);
  }
  out.Write(u"Restarted process returned exit code ");
  out.WriteNumber(exitCode);
  // The summary is optional: an empty std::function tests false here, and calling it would throw.
  if (summary) {
    const ncstring text = summary(exitCode);
    if (!text.empty()) {
      out.Write(u": ");
      out.Write(text);
    }
  }
  out.EndLine();
  throw RelaunchExit{exitCode};
}

}  // namespace

void ElevateIfNeeded(bool interactive, bool relaunchAllowed, const ExitCodeSummaryFunction& summary,
                     const AdminRightsTest& test, const MessagePrompt& prompt, const RelaunchFunction& relaunch) {
  bool isAdmin = false;
  OpCx context;
  if (!test(isAdmin, context)) {
    ncstring message(u"Could not check if current process has administrative rights:");
    for (const ncstring& entry : context.Entries()) {
      message += u"\n- ";
      message += entry;
    }
    throw WStrException(std::move(message));
  }
  if (isAdmin) return;

  // This call does not return, so the refusal below is for the remaining runs.
  if (interactive && relaunchAllowed) RelaunchElevated(summary, relaunch);

  OutStream& out = StdOut();
  out.Write(u"ERROR: This program requires administrative rights");
  out.EndLine();
  // An unattended run gets only the console line, as nobody may be there to close a box.
  if (interactive) prompt(kMbIconError, u"This program requires administrative rights.");
  throw SilentExit{exit_code::kInsufficientPrivileges};
}

}  // namespace kesto
