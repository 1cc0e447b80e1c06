# The two set-up commands: `make demo` and `make test`. Both bootstrap the machine first.
JOBS ?= $(shell nproc)
PRESETS := host win64 win32

.PHONY: all bootstrap build test demo bench fuzz fuzz-build clean $(addprefix build-,$(PRESETS))

all: build

bootstrap:
	@scripts/bootstrap

$(addprefix build-,$(PRESETS)): build-%: bootstrap
	@cmake --preset $* >/dev/null
	@cmake --build --preset $* -j $(JOBS) -- --no-print-directory

build: $(addprefix build-,$(PRESETS))

test: build
	@scripts/run-tests

demo: bootstrap build-win64
	@harness/demo build/win64

# Figures of the payload: the packaging tool against xz, the decoder's throughput.
bench: bootstrap
	@scripts/bench

# The libFuzzer target of the payload (clang, ASan and UBSan), in build/fuzz; FUZZ_SECONDS of fuzzing
# with the committed seeds (tests/fuzz/corpus), new inputs going to build/fuzz/corpus.
FUZZ_SECONDS ?= 600
fuzz-build: bootstrap
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTO_FUZZ=ON \
	  -DKESTO_SANITIZE=ON -DKESTO_BUILD_TESTS=OFF >/dev/null
	@cmake --build build/fuzz --target payload_fuzzer -j $(JOBS) -- --no-print-directory

fuzz: fuzz-build
	@mkdir -p build/fuzz/corpus build/fuzz/artifacts
	build/fuzz/bin/payload_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=16384 -print_final_stats=1 \
	  -artifact_prefix=build/fuzz/artifacts/ build/fuzz/corpus tests/fuzz/corpus/payload

clean:
	rm -rf build
