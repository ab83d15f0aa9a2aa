# make run: set up, build the player and its data.pod, and start it in the build folder.
# make run CART=path/to/cart.vx: the same on a data.pod that boots that cart, in a
#   temporary folder removed at exit; ctrl+R reads and ctrl+S writes that very file.
# make run ARGS="-windowed 1": options for the player (with or without CART).
# make test: set up, build and run every test.
# make test-sanitize: the same in build-sanitize, built with AddressSanitizer, UndefinedBehavior-
#   Sanitizer and the script VM's own checks; the window tests (label window) stay with make test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build player run test test-sanitize fuzz bench clean

all: build

deps:
	@./tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_OPTIONS) >/dev/null

# The compiler's output goes to $(BUILD)/build.log; only a failure shows it.
quiet_build = echo "building $(or $(1),everything) in $(BUILD)/" && \
  { cmake --build $(BUILD) -j$(JOBS) $(if $(1),--target $(1)) >$(BUILD)/build.log 2>&1 || \
    { grep -E -B2 -A4 -m 20 'error' $(BUILD)/build.log; \
      echo "build failed: the whole output is in $(BUILD)/build.log"; exit 1; }; }

build: configure
	@$(call quiet_build,)

# only what running needs: the player, the data.pod maker and data.pod
player: configure
	@$(call quiet_build,vexa mkpod data_pod)

run: player
	@./tools/run-player.sh '$(BUILD)' $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

test-sanitize:
	@$(MAKE) --no-print-directory build BUILD=build-sanitize CMAKE_OPTIONS=-DVEXA_SANITIZE=ON
	cd build-sanitize && ctest --output-on-failure -j$(JOBS) -LE window

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && "$$b"; done; true

# libFuzzer runs of every loader of outside input, FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
fuzz:
	@./tools/install-deps.sh --fuzz
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVEXA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build-fuzz -j$(JOBS)
	@./tests/fuzz/run.sh build-fuzz/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) build-fuzz build-sanitize
