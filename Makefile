# The one entry point for building, testing and running the project.
BUILD_DIR ?= build
JOBS      ?= $(shell nproc)
# Debian packages the build and the tests need.
DEBIAN_PACKAGES := cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev libstb-dev libcli11-dev
# The panel simulator's server, and the browser and Node.js that its browser tests run on.
# A machine that has Node.js and npm from elsewhere keeps its own.
DEBIAN_PACKAGES += pkg-config libcpp-httplib-dev nlohmann-json3-dev chromium
DEBIAN_PACKAGES += $(if $(shell command -v node 2>/dev/null),,nodejs) $(if $(shell command -v npm 2>/dev/null),,npm)

# What `make bench` hands the benchmark program: repeated runs, so that the summary it
# prints at the end gives medians.
BENCH_ARGS ?= --benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

.PHONY: setup build test run bench clean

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

# The panel simulator on the demo project; it prints the address to open.
run: build
	@$(BUILD_DIR)/bobbin-panel --project demo

bench: build
	@$(BUILD_DIR)/bench/bobbin_bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR)
