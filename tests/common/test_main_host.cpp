#include <unistd.h>

#include "common/test_main.h"

namespace kesto::testing {

void EndTestProgramNow(int exitCode) { _exit(exitCode); }

}  // namespace kesto::testing
