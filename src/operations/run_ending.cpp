/*
 * Prints the error and the abort notice, then throws SilentExit, so that unwinding destroys the
 * caller's local operations.
 */
#include "operations/run_ending.h"

#include "installer/run_exit.h"
#include "support/out_stream.h"

namespace kesto {

void EndRunWithError(std::u16string_view text, std::uint32_t exitCode) {
  OutStream& out = StdOut();
  out.Write(u"ERROR: ");
  out.WriteLine(text);
  out.WriteLine(u"Aborting...");
  out.EndLine();
  throw SilentExit{exitCode};
}

}  // namespace kesto
