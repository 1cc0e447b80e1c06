// The report of a broken oracle: what was wrong, on stderr, then abort (a libFuzzer finding, and a
// failed corpus replay in the host suite).
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"

namespace kesto::fuzz {

void Finding(const char* what) {
  std::fprintf(stderr, "fuzz oracle: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kesto::fuzz
