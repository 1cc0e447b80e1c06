// kesto-bench-trivial: a console program that prints one line and ends, built with the installer's
// toolchain and flags: the base of the start-up figure in scripts/bench.
#include <cstdio>

int wmain() {
  std::fputs("Hello from a trivial program\n", stdout);
  return 0;
}
