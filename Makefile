# The two set-up commands: `make demo` and `make test`. Both bootstrap the machine first.
JOBS ?= $(shell nproc)
PRESETS := host win64 win32

.PHONY: all bootstrap build test demo clean $(addprefix build-,$(PRESETS))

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

clean:
	rm -rf build
