#include "operations/run_ending.h"

#include "driver/exit_codes.h"
#include "driver/installer_state.h"
#include "driver/run_exit.h"
#include "support/out_stream.h"

namespace kesto {
namespace {

[[noreturn]] void Abort(std::uint32_t exitCode) {
  OutStream& out = StdOut();
  out.WriteLine(u"Aborting...");
  out.EndLine();
  throw SilentExit{exitCode};
}

}  // namespace

void EndRunWithError(std::u16string_view text, std::uint32_t exitCode) {
  OutStream& out = StdOut();
  out.Write(u"ERROR: ");
  out.WriteLine(text);
  Abort(exitCode);
}

void EndDecision(bool abort, std::u16string_view text, std::uint32_t exitCode) {
  InstallerState& state = InstallerState::Get();
  OutStream& out = StdOut();
  out.Write(abort ? u"ERROR: " : u"Warning: ");
  out.WriteLine(text);
  if (!abort) {
    state.m_warnings |= exit_code::kWarningErrorsIgnored;
    return;
  }
  if (!state.m_interactive && state.m_abortOnWarnings == 0) {
    out.WriteLine(u"Note: Use the -force parameter to continue despite failure");
  }
  Abort(exitCode);
}

}  // namespace kesto
