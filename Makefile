# The one entry point for building, testing and running the project.
BUILD_DIR ?= build
JOBS      ?= $(shell nproc)
# Debian packages the build and the tests need.
DEBIAN_PACKAGES := cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev libstb-dev libcli11-dev
# The panel simulator's server, and the browser and Node.js that its browser tests run on.
# A machine that has Node.js and npm from elsewhere keeps its own.
DEBIAN_PACKAGES += libboost-dev nlohmann-json3-dev chromium
DEBIAN_PACKAGES += $(if $(shell command -v node 2>/dev/null),,nodejs) $(if $(shell command -v npm 2>/dev/null),,npm)
# clang for the sanitizer tree and the fuzz targets, libFuzzer, clang's sanitizer runtimes.
DEBIAN_PACKAGES += clang-14 libfuzzer-14-dev libclang-rt-14-dev

# What `make bench` hands the benchmark program: repeated runs, so that the summary it
# prints at the end gives medians.
BENCH_ARGS ?= --benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# The sanitizer tree: the unit and scenario tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer. Built by clang, unoptimised, as that compiles fastest (g++
# works too: ASAN_CXX=g++). Warnings are the main tree's business, so none are shown here.
ASAN_DIR   ?= $(BUILD_DIR)/asan
ASAN_CXX   ?= clang++-14
ASAN_FLAGS := -O0 -w -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
# The fuzz targets (fuzz/), a clang build of their own. `make fuzz` runs each one for
# FUZZ_SECONDS; `make test` runs each briefly through CTest.
FUZZ_DIR     ?= $(BUILD_DIR)/fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := $(patsubst fuzz/%_fuzzer.cpp,%,$(wildcard fuzz/*_fuzzer.cpp))

.PHONY: setup build test test-asan test-fuzz fuzz-build fuzz run bench clean

setup:
	@missing=""; \
	for p in $(DEBIAN_PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	    if [ "$$(id -u)" -eq 0 ]; then \
	        echo "Installing:$$missing"; \
	        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	    else \
	        echo "Missing Debian packages. Run:"; \
	        echo "  sudo apt-get install -y$$missing"; \
	        exit 1; \
	    fi; \
	fi

build: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-asan test-fuzz

# Only the unit tests and the scenario runner are built there; the browser test and the
# benchmarks run in the main tree alone.
test-asan: setup
	@cmake -S . -B $(ASAN_DIR) -DCMAKE_CXX_COMPILER=$(ASAN_CXX) -DCMAKE_BUILD_TYPE=None \
	    -DCMAKE_CXX_FLAGS="$(ASAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS) --target unit_tests bobbin-sim
	@cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS) -E '^(browser|bench)'

fuzz-build: setup
	@cmake -S fuzz -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)

test-fuzz: fuzz-build
	@cd $(FUZZ_DIR) && ctest --output-on-failure -j $(JOBS)

# New inputs go to $(FUZZ_DIR)/corpus/, crashes to $(FUZZ_DIR)/artifacts/.
fuzz: fuzz-build
	@set -e; for target in $(FUZZ_TARGETS); do \
	    echo "fuzz_$$target: $(FUZZ_SECONDS) s"; \
	    mkdir -p $(FUZZ_DIR)/corpus/$$target; \
	    $(FUZZ_DIR)/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	        -artifact_prefix=$(FUZZ_DIR)/artifacts/$$target- $(FUZZ_DIR)/corpus/$$target fuzz/corpus/$$target; \
	done

# The panel simulator on the demo project; it prints the address to open. PORT=8081 or
# LISTEN=HOST:PORT listens elsewhere (beyond loopback add RUN_ARGS=--allow-remote).
PORT   ?= 8080
LISTEN ?= 127.0.0.1:$(PORT)
run: build
	@$(BUILD_DIR)/bobbin-panel --project demo --listen $(LISTEN) $(RUN_ARGS)

bench: build
	@$(BUILD_DIR)/bench/bobbin_bench $(BENCH_ARGS)
	@$(BUILD_DIR)/bench/panel_soak

clean:
	rm -rf $(BUILD_DIR)
