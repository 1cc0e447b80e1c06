# The two set-up commands: `make demo` and `make test`. Both bootstrap the machine first.
JOBS ?= $(shell nproc)
PRESETS := host win64 win32

.PHONY: all bootstrap build test test-win32 demo bench check-reproducible fuzz fuzz-build clean $(addprefix build-,$(PRESETS))

all: build

bootstrap:
	@scripts/bootstrap

$(addprefix build-,$(PRESETS)): build-%: bootstrap
	@cmake --preset $* >/dev/null
	@cmake --build --preset $* -j $(JOBS)

build: $(addprefix build-,$(PRESETS))

# The 32-bit tree is built by scripts/run-tests, beside the tests.
test: build-host build-win64
	@scripts/run-tests

# The 32-bit lane alone: the shipped 32-bit installer under 32-bit Wine in a virtual machine (made
# once, cached in ~/.cache/kesto-vm). make test runs it too.
test-win32: build-win32
	@scripts/test-win32

# Two builds of the 32-bit tree in two folders give the same shipped programs (two full builds).
check-reproducible: bootstrap
	@scripts/check-reproducible

demo: bootstrap build-win64
	@harness/demo build/win64

# Figures of the payload: the packaging tool against xz, the decoder's throughput; then the race of
# the installer against NSIS and MSI installers of the same files, and its start-up.
bench:
	@scripts/bootstrap --bench
	@scripts/bench
	@scripts/bench-race

# The libFuzzer targets of tests/fuzz (clang, ASan and UBSan), in build/fuzz. FUZZ_JOBS of them run
# at a time, each for FUZZ_RUNS executions or at most FUZZ_SECONDS, from its committed seeds
# (tests/fuzz/corpus/<name>), new inputs going to build/fuzz/corpus/<name>; a table of figures ends
# the run. FUZZ_TARGETS picks some of them (names as in tests/fuzz/targets.cmake).
FUZZ_RUNS ?= 1000000
FUZZ_SECONDS ?= 900
FUZZ_JOBS ?= 2
FUZZ_TARGETS ?=
fuzz-build: bootstrap
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTO_FUZZ=ON \
	  -DKESTO_SANITIZE=ON -DKESTO_BUILD_TESTS=OFF >/dev/null
	@cmake --build build/fuzz --target fuzzers -j $(JOBS)

fuzz: fuzz-build
	@FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) tests/fuzz/run_fuzzers.py build/fuzz $(FUZZ_TARGETS)

clean:
	rm -rf build
