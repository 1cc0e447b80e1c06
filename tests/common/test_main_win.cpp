#include <windows.h>

#include "common/test_main.h"

namespace kesto::testing {

void EndTestProgramNow(int exitCode) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  for (;;) Sleep(INFINITE);
}

}  // namespace kesto::testing
