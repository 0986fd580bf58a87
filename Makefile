# Everyday commands. Each one configures what it needs first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_DIR := build/demo

.PHONY: all build test test-asan fuzz fuzz-ci demo clean

all: build

build:
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

# Fuzz targets (clang and libFuzzer): FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 600
fuzz:
	tools/fuzz.sh $(FUZZ_SECONDS)

# A brief run of every fuzz target, as CI does.
fuzz-ci:
	tools/fuzz.sh 8

# Builds the program and runs it once in a fresh directory under build/.
demo: build
	rm -rf $(DEMO_DIR)
	mkdir -p $(DEMO_DIR)
	cp build/default/dictbake $(DEMO_DIR)/
	cd $(DEMO_DIR) && ./dictbake; echo "exit status $$?"
	@echo "The run log is $(DEMO_DIR)/dictbake.log"

clean:
	rm -rf build
