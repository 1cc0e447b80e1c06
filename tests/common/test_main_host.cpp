#include <unistd.h>

#include "common/test_main.h"

namespace kesto::testing {

void EndTestProgramNow(int exitCode) { _exit(exitCode); }

// The host's tests run under sanitizers and a debugger of one's own choice: nothing is printed.
void ShowWhereEveryThreadWaits() {}

}  // namespace kesto::testing
