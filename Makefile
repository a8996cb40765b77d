# The README's entry points. Each does its own set-up on a fresh Debian machine.
BUILD_DIR ?= build
JOBS ?= 2
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_TARGETS ?=

.PHONY: all deps interface build run test bench package fuzz clean

all: build

deps:
	@scripts/deps.sh

interface: deps
	@cd interface && npm run --silent build

build: interface
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run.sh

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The window's and the server's Debian packages, into $(BUILD_DIR)/package/.
package: build
	@scripts/package.sh $(BUILD_DIR)

bench: build
	@bench/scan/run.sh

# The fuzz targets, built with clang's libFuzzer and sanitizers apart from the normal build.
fuzz:
	@scripts/deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVANTO_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target trevanto_fuzzers
	@scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR) interface/dist
