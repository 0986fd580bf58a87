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

# Builds the program and converts the sample book of examples/sample in a
# fresh directory under build/, showing its console as UTF-8; the exit
# status is the program's.
SAMPLE_FILES := dictbake.ini honmon.txt fkindex.txt fktitle.txt fhindex.txt \
                fhtitle.txt faindex.txt fatitle.txt zgaiji.txt hgaiji.txt
demo: build
	rm -rf $(DEMO_DIR)
	mkdir -p $(DEMO_DIR)
	cp build/default/dictbake $(DEMO_DIR)/
	cd examples/sample && cp $(SAMPLE_FILES) $(CURDIR)/$(DEMO_DIR)/
	@status=0; (cd $(DEMO_DIR) && ./dictbake > console.txt) || status=$$?; \
	iconv -f CP932 -t UTF-8 $(DEMO_DIR)/console.txt 2>/dev/null || cat $(DEMO_DIR)/console.txt; \
	echo; \
	echo "exit status $$status"; \
	echo "Outputs (Shift_JIS) in $(DEMO_DIR)/out/: SAMPLE.html, Gaiji.xml, GaijiMap.xml, SAMPLE.pks"; \
	echo "Console: $(DEMO_DIR)/console.txt, run log: $(DEMO_DIR)/dictbake.log, index work files: $(DEMO_DIR)/*.dat"; \
	echo "To read one as UTF-8: iconv -f CP932 -t UTF-8 $(DEMO_DIR)/out/SAMPLE.html"; \
	exit $$status

clean:
	rm -rf build
