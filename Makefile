# make run: set up, build and start the player on the data.pod the build makes.
# make run CART=path/to/cart.vx: the same on a data.pod that boots that cart
#   (made with the player in $(BUILD)/cart/).
# make test: set up, build and run every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test fuzz bench clean

all: build

deps:
	@./tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
ifeq ($(CART),)
	cd $(BUILD) && ./vexa
else
	@mkdir -p $(BUILD)/cart
	@cp $(BUILD)/vexa $(BUILD)/cart/vexa
	@$(BUILD)/mkpod --boot '$(CART)' data $(BUILD)/cart/data.pod
	cd $(BUILD)/cart && ./vexa
endif

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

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
	rm -rf $(BUILD) build-fuzz
