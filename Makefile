# The README's entry points. Each does its own set-up on a fresh Debian machine.
BUILD_DIR ?= build
JOBS ?= 2

.PHONY: all deps interface build run test bench clean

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

bench: build
	@bench/scan/run.sh

clean:
	rm -rf $(BUILD_DIR) interface/dist
