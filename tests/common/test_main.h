#pragma once

// The test programs' own main: GoogleTest with a watchdog that ends a program whose test runs far
// longer than any test should, naming the test and the last step its helpers noted, well before the
// test runner's timeout would end it without a word.

namespace kesto::testing {

// Ends this program at once with the exit code, running nothing more of it (no destructors, no
// library clean-up that a hung thread may block).
[[noreturn]] void EndTestProgramNow(int exitCode);

// Prints to the standard error where every thread of this program waits, as far as the system offers
// a way: under Wine its debugger's backtraces of this program's threads and of explorer.exe's (which
// owns the desktop window that windows talk to); nothing where it offers none. Returns within a
// bounded time.
void ShowWhereEveryThreadWaits();

}  // namespace kesto::testing
