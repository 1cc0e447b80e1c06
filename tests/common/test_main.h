#pragma once

// The test programs' own main: GoogleTest with a watchdog that ends a program whose test runs far
// longer than any test should, naming the test and the last step its helpers noted, well before the
// test runner's timeout would end it without a word.

namespace kesto::testing {

// Ends this program at once with the exit code, running nothing more of it (no destructors, no
// library clean-up that a hung thread may block).
[[noreturn]] void EndTestProgramNow(int exitCode);

}  // namespace kesto::testing
