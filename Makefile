# Everyday commands. Each one installs the Debian packages it lacks
# (tools/install-deps) and configures what it needs first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_DIR := build/demo
MAKEFLAGS += --no-print-directory

.PHONY: all build test test-native test-asan test-tsan windows test-windows package test-package fuzz fuzz-ci demo clean

all: build

build:
	@tools/install-deps build glyphs
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

# The native suite, then the same end-to-end suite against the Windows
# program under wine when the cross compiler and wine are installed.
test:
	@tools/install-deps build glyphs dump preview windows
	$(MAKE) test-native
	tests/wine/run-suite --optional

test-native: build
	ctest --preset default

# The Windows programs, cross-built with MinGW-w64: build/windows/dictbake.exe,
# src/dump/dictbake-dump.exe (libeb fetched and built the first time) and
# src/preview/dictbake-preview.exe
windows:
	@tools/install-deps build glyphs windows
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

# The end-to-end suite against dictbake.exe under wine (fails without them).
test-windows:
	tests/wine/run-suite

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	@tools/install-deps build glyphs dump preview
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

# The whole suite built with ThreadSanitizer: the converters, read-ahead
# and write-behind threads of the program.
test-tsan:
	@tools/install-deps build glyphs dump preview
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

# Release packages in build/packages: a Debian package, a Linux tar.gz and
# a Windows zip; test-package unpacks and tries them (tests/package).
package: windows
	@tools/install-deps build glyphs dump package
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	rm -rf build/packages
	cd build/release && cpack -C Release
	cd build/windows && cpack -C Release
	@ls build/packages/*.deb build/packages/*.tar.gz build/packages/*.zip

test-package: package
	tests/package/check-packages

# Fuzz targets (clang and libFuzzer): FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 600
fuzz:
	@tools/install-deps build check
	tools/fuzz.sh $(FUZZ_SECONDS)

# A brief run of every fuzz target, as CI does.
fuzz-ci:
	@tools/install-deps build check
	tools/fuzz.sh 8

# Builds the release programs quietly, then tools/demo: the sample book
# built by FreePWING from examples/sample-book, dumped by dictbake-dump,
# converted by dictbake and previewed by dictbake-preview in build/demo,
# each of the three commands shown as typed before it runs; the exit
# status is that of the first step that fails.
DEMO_LOG := build/demo-build.log
demo:
	@tools/install-deps build glyphs dump
	@mkdir -p build
	@echo "Building the release programs (build log: $(DEMO_LOG))"
	@{ cmake --preset release && \
	   cmake --build --preset release -j $(JOBS) --target dictbake dictbake-dump dictbake-preview; } \
	   > $(DEMO_LOG) 2>&1 || { cat $(DEMO_LOG); exit 1; }
	@tools/demo build/release $(DEMO_DIR)

# Release build, generated books under build/bench, dictbake timed against
# the floor and a baseline, the preview beside dictbake, the dumper against
# reading its book (tools/bench.sh; docs/performance.md).
.PHONY: bench
bench:
	tools/bench.sh

clean:
	rm -rf build
