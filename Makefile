# The one entry point for building, testing and running the project.
BUILD_DIR ?= build
JOBS      ?= $(shell nproc)
# Compiler warnings stop the build here and in CI; a plain `cmake` build, as a packager's,
# only shows them. WERROR=OFF builds on regardless.
WERROR    ?= ON
# Debian packages that build the programs, one concern a line: the compiler, CMake and
# Ninja; the libraries they link (stb_image, CLI11, Boost.Beast, JSON, libmosquitto and
# libsodium through pkg-config, OpenSSL, which says why a broker's certificate was refused,
# protobuf with its compiler for Sparkplug B's payload, libmodbus for a line on a Modbus TCP
# server, SQLite for the journal's file and libpq for its copy on PostgreSQL). `make run` installs these alone, and they are the
# Debian source package's Build-Depends (`make debian`).
BUILD_PACKAGES := make g++ cmake ninja-build pkg-config
BUILD_PACKAGES += libstb-dev libcli11-dev libboost-dev nlohmann-json3-dev
BUILD_PACKAGES += libmosquitto-dev libsodium-dev libssl-dev
BUILD_PACKAGES += libprotobuf-dev protobuf-compiler
BUILD_PACKAGES += libmodbus-dev
BUILD_PACKAGES += libsqlite3-dev libpq-dev
# What the page loads from the system besides the panel's own files: Chart.js for the trend
# chart, served from /usr/share/javascript/chart.js; the Debian package depends on it too.
PAGE_PACKAGES := libjs-chart.js
# What `make live` runs besides: the broker, and pymodbus, whose server plays the PLC of
# `make live MODBUS=1`.
LIVE_PACKAGES := mosquitto
LIVE_PACKAGES += python3-pymodbus python3-serial python3-serial-asyncio
# What the Debian source package builds with besides: build-essential, which
# dpkg-buildpackage asks for, debhelper, and help2man, which makes the manual pages from
# --help.
DEB_BUILD_PACKAGES := build-essential debhelper dpkg-dev help2man
# Debian packages the tests and the benchmarks need besides.
DEBIAN_PACKAGES := $(BUILD_PACKAGES) $(PAGE_PACKAGES) $(LIVE_PACKAGES) $(DEB_BUILD_PACKAGES) clang-format-14 libgtest-dev libgmock-dev libbenchmark-dev
# The browser and Node.js that the panel's browser tests run on. A machine that has Node.js
# and npm from elsewhere keeps its own.
DEBIAN_PACKAGES += chromium
# Where neither Arial nor Liberation Sans Narrow is there, the footer keys' labels are set in
# DejaVu Sans Condensed; the browser tests measure them in it, and a bare Debian lacks it.
DEBIAN_PACKAGES += fonts-dejavu-extra
DEBIAN_PACKAGES += $(if $(shell command -v node 2>/dev/null),,nodejs) $(if $(shell command -v npm 2>/dev/null),,npm)
# SQLite's own shell, which the journal's tests read its file with, and the PostgreSQL server
# (with psql) that they copy it to.
DEBIAN_PACKAGES += sqlite3 postgresql
# The MQTT clients the live line's tests run, and the tool they make certificates with.
DEBIAN_PACKAGES += mosquitto-clients openssl
# The Modbus client the Modbus line's tests and figures hold the panel against.
DEBIAN_PACKAGES += mbpoll
# The Debian package: dpkg-shlibdeps (and file, which CPack runs first) compute its
# Depends; its test fetches from the unpacked panel with curl.
DEBIAN_PACKAGES += dpkg-dev file curl
# clang for the sanitizer tree and the fuzz targets, libFuzzer, clang's sanitizer runtimes.
DEBIAN_PACKAGES += clang-14 libfuzzer-14-dev libclang-rt-14-dev
# The figures of a quiet tick of bobbin-sim (docs/benchmarks.md): callgrind and GNU time.
DEBIAN_PACKAGES += valgrind time
# The Debian package: its verdict by lintian, and the manual pages made from --help.
DEBIAN_PACKAGES += lintian help2man
# The network test bed: namespaces and links (iproute2), loss and partitions (nftables),
# delay and jitter (vde2's wirefilter), its checker on Debian's python3.
DEBIAN_PACKAGES += iproute2 nftables vde2 python3
# What `make programs` builds: the programs, and the broker tool of `make live`; `make run`
# builds the panel alone, `make live` the panel, the line and the broker tool.
PROGRAMS      := bobbin-panel bobbin-sim bobbin-line live_broker
RUN_PROGRAMS  := bobbin-panel
LIVE_PROGRAMS := bobbin-panel bobbin-line live_broker

# What `make bench` hands the benchmark program: repeated runs, so that the summary it
# prints at the end gives medians.
BENCH_ARGS ?= --benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# The clang tree: the unit and scenario tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzz targets (fuzz/), from one build by clang with
# libFuzzer's coverage instrumentation. `make fuzz` runs each fuzz target for FUZZ_SECONDS;
# the tests run each briefly through CTest.
CLANG_DIR    ?= $(BUILD_DIR)/clang
CLANG_CXX    ?= clang++-14
SANITIZERS   := -fsanitize=address,undefined -fno-sanitize-recover=all
CLANG_FLAGS  := -O1 -g -fno-omit-frame-pointer $(SANITIZERS)
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := $(patsubst fuzz/%_fuzzer.cpp,%,$(wildcard fuzz/*_fuzzer.cpp))

# The ThreadSanitizer tree: the unit tests (the server's among them) and the live line's
# tests on MQTT and on Modbus, with the programs they start, built by clang with -fsanitize=thread. A race stops
# the test it happens in.
TSAN_DIR   ?= $(BUILD_DIR)/tsan
TSAN_FLAGS := -O1 -g -fno-omit-frame-pointer -fsanitize=thread

# The C++ sources that clang-format checks: every one outside the build folders.
FORMAT_FILES = $(shell find . \( -name 'build*' -o -name node_modules -o -name .git \) -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -print | sort)
CLANG_FORMAT ?= clang-format-14

# `make test` gives one line per tree and every failure in full; VERBOSE=1 shows all.
TEST_STEPS := main:test-main clang:test-clang browser:test-browser format:format-check layering:layering-check \
    windows:test-windows
# As root where namespaces can be made and entered; elsewhere the step says why it is skipped.
TEST_STEPS += network:test-network
TEST_STEPS += tsan:test-tsan

.PHONY: test-network
.PHONY: help setup setup-run setup-live setup-deb debian deb test-package-chroot build programs test test-main test-browser clang-build test-clang test-asan test-fuzz fuzz \
    format-check format layering-check run live bench bench-live package clean setup-windows windows-build test-windows \
    package-windows bench-windows
.PHONY: tsan-build test-tsan

.DEFAULT_GOAL := help

# The default goal: the targets, one line each, from the text after `##` on each target's
# line. It installs and builds nothing.
help:
	@echo "make TARGET, where TARGET is one of:"
	@sed -n 's/^\([a-z-]*\):.*## \(.*\)$$/\1\t\2/p' $(MAKEFILE_LIST) | awk -F '\t' '{ printf "  %-20s %s\n", $$1, $$2 }'

# Installs the missing packages of $(1) with apt-get when run as root; otherwise prints the
# command that does.
define install_missing
	@missing=""; \
	for p in $(1); do \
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
endef

setup: ## installs the Debian packages of everything (as root; otherwise prints the apt-get line)
	$(call install_missing,$(DEBIAN_PACKAGES))

setup-run: ## installs the Debian packages that build the programs and that the page loads, and no more
	$(call install_missing,$(BUILD_PACKAGES) $(PAGE_PACKAGES))

setup-live: ## installs those and the broker of `make live`
	$(call install_missing,$(BUILD_PACKAGES) $(PAGE_PACKAGES) $(LIVE_PACKAGES))

# The main tree is built with Debian's build flags, as its Debian package ships it: all of
# dpkg-buildflags' hardening (fortification, stack protector, read-only relocations bound
# at start).
DEBIAN_BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
DEBIAN_FLAGS = -DCMAKE_CXX_FLAGS="$(shell $(DEBIAN_BUILDFLAGS) CPPFLAGS) $(shell $(DEBIAN_BUILDFLAGS) CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(shell $(DEBIAN_BUILDFLAGS) LDFLAGS)"

# Configures tree $(1) with Ninja and the options $(2). A tree that an older checkout
# configured for another generator starts afresh.
define configure
	@if [ -f $(1)/CMakeCache.txt ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' $(1)/CMakeCache.txt; then \
	    rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; \
	fi
	@cmake -G Ninja -S . -B $(1) $(2) >/dev/null
endef

build: setup ## builds everything (programs, tests, benchmarks) into build/ (BUILD_DIR)
	$(call configure,$(BUILD_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOBBIN_TESTS=ON -DBOBBIN_WERROR=$(WERROR) $(DEBIAN_FLAGS))
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds the programs $(1) alone. A new tree leaves the tests and benchmarks out, and so
# needs none of their packages; a tree that has them keeps them.
define build_programs
	$(call configure,$(BUILD_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOBBIN_WERROR=$(WERROR) \
	    $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DBOBBIN_TESTS=OFF))
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target $(1)
endef

programs: setup-run ## builds the programs only, without their tests
	$(call build_programs,$(PROGRAMS))

test: setup ## installs what the tests need, builds every tree, runs every test, one line a step
ifdef VERBOSE
	@$(MAKE) --no-print-directory $(foreach step,$(TEST_STEPS),$(lastword $(subst :, ,$(step))))
else
	@MAKE="$(MAKE)" tests/run_trees.sh $(BUILD_DIR)/logs $(TEST_STEPS)
endif

# Tests that start a panel without --state-dir keep its journal and outboxes in the tree they
# run in, starting from nothing, never in the home folder that a real panel and other trees use.
test_state = rm -rf $(1)/test-state && mkdir -p $(1)/test-state && XDG_STATE_HOME="$$(cd $(1) && pwd)/test-state"

# The browser test runs apart: it is the slowest, and it needs the page and a browser.
test-main: build ## the g++ tree's tests but the browser's
	@cd $(BUILD_DIR) && $(call test_state,.) ctest --output-on-failure -j $(JOBS) -E '^browser'

test-browser: build ## the page in Chromium
	@cd $(BUILD_DIR) && $(call test_state,.) ctest --output-on-failure -R '^browser'

# The line, two brokers and 20 panels in network namespaces through delay, loss, partitions
# and a broker restart (tests/network/); it needs root and namespaces, and says why it skips.
test-network: build ## the line, two brokers and 20 panels in namespaces through faults (as root)
	@$(call test_state,$(BUILD_DIR)) tests/network/run.sh $(BUILD_DIR)

# Only the unit tests, the programs, the live line's tests and the fuzz targets are
# built there; the browser test, the benchmarks and the Debian package's tests run in the
# main tree alone.
clang-build: setup ## builds the clang tree with the sanitizers and the fuzz targets
	$(call configure,$(CLANG_DIR),-DCMAKE_CXX_COMPILER=$(CLANG_CXX) -DCMAKE_BUILD_TYPE=None -DBOBBIN_FUZZ=ON \
	    -DBOBBIN_WERROR=$(WERROR) \
	    -DCMAKE_CXX_FLAGS="$(CLANG_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZERS)")
	@cmake --build $(CLANG_DIR) -j $(JOBS) --target unit_tests bobbin-sim bobbin-panel bobbin-line live_tests modbus_tests live_broker \
	    $(addprefix fuzz_,$(FUZZ_TARGETS))

test-clang: clang-build ## the unit and scenario tests under the sanitizers, the fuzz targets briefly
	@cd $(CLANG_DIR) && $(call test_state,.) ctest --output-on-failure -j $(JOBS) -E '^(browser|bench|deb)'

# The sanitizer tests alone, and the fuzz tests alone.
test-asan: clang-build ## the sanitizer tests alone
	@cd $(CLANG_DIR) && $(call test_state,.) ctest --output-on-failure -j $(JOBS) -E '^(browser|bench|fuzz|deb)'

test-fuzz: clang-build ## the fuzz targets briefly, alone
	@cd $(CLANG_DIR) && $(call test_state,.) ctest --output-on-failure -j $(JOBS) -R '^fuzz'

tsan-build: setup
	$(call configure,$(TSAN_DIR),-DCMAKE_CXX_COMPILER=$(CLANG_CXX) -DCMAKE_BUILD_TYPE=None -DBOBBIN_WERROR=$(WERROR) \
	    -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread)
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target unit_tests live_tests modbus_tests live_broker bobbin-sim bobbin-panel \
	    bobbin-line

test-tsan: tsan-build
	@cd $(TSAN_DIR) && $(call test_state,.) TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	    ctest --output-on-failure -j $(JOBS) -E '^(browser|benchmarks|deb|install|scenario|version)'

# New inputs go to $(CLANG_DIR)/fuzz/corpus/, crashes to $(CLANG_DIR)/fuzz/artifacts/.
fuzz: clang-build ## each fuzz target for FUZZ_SECONDS (60 unless given)
	@set -e; for target in $(FUZZ_TARGETS); do \
	    echo "fuzz_$$target: $(FUZZ_SECONDS) s"; \
	    mkdir -p $(CLANG_DIR)/fuzz/corpus/$$target; \
	    $(CLANG_DIR)/fuzz/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	        -artifact_prefix=$(CLANG_DIR)/fuzz/artifacts/$$target- $(CLANG_DIR)/fuzz/corpus/$$target \
	        fuzz/corpus/$$target; \
	done

# Fails on any source that `make format` would change, naming it.
format-check: setup ## fails on a C++ source that `make format` would change
	@$(CLANG_FORMAT) --dry-run --Werror $(FORMAT_FILES)
	@echo "$(words $(FORMAT_FILES)) files formatted as .clang-format says"

format: setup ## formats the C++ sources as .clang-format says
	@$(CLANG_FORMAT) -i $(FORMAT_FILES)

# Fails on any include between folders that docs/layering.md does not allow, naming it, and
# on any file that the build's lists of sources and scenario files lack.
layering-check: ## fails on an include between folders that docs/layering.md does not allow, or a source left out
	@tests/check_layering.sh
	@tests/check_source_lists.sh

# The panel simulator on the demo project; it prints the address to open. PORT=8081 or
# LISTEN=HOST:PORT listens elsewhere (beyond loopback add RUN_ARGS="--users FILE --tls-cert FILE
# --tls-key FILE"). RUN_ARGS may carry any option of the panel; its own --project or
# --listen stands in place of the Makefile's.
PORT   ?= 8080
LISTEN ?= 127.0.0.1:$(PORT)
# The demo starts with its first view (demo/start.scn), unless RUN_ARGS names a project or
# a scenario of its own.
run_option = $(if $(filter $(1) $(1)=%,$(RUN_ARGS)),,$(1) $(2))
run_start  = $(if $(filter --project --project=% --scenario --scenario=%,$(RUN_ARGS)),,--scenario demo/start.scn)
run: setup-run ## builds the panel and starts it on the demo project (RUN_ARGS: its options)
	$(call build_programs,$(RUN_PROGRAMS))
	@$(BUILD_DIR)/bobbin-panel $(call run_option,--project,demo) $(call run_option,--listen,$(LISTEN)) $(run_start) \
	    $(RUN_ARGS)

# A broker of its own, the demo line (bobbin-line) and the panel following it at
# $(LISTEN); Ctrl-C stops all three. SPARKPLUG=1 makes the line a Sparkplug B edge node
# (SPARKPLUG_NODE, GROUP/EDGE_NODE) and the panel its host application. MODBUS=1 puts the
# panel on a PLC stand-in over Modbus TCP instead, no broker (app/modbus_plc.py).
SPARKPLUG      ?=
SPARKPLUG_NODE ?= Bobbin/Line1
MODBUS         ?=
live: setup-live ## a broker of its own, the demo line and the panel following it (MODBUS=1: a PLC stand-in)
	$(call build_programs,$(LIVE_PROGRAMS))
	@bash app/run_live.sh $(BUILD_DIR) $(LISTEN) $(if $(MODBUS),modbus,$(if $(SPARKPLUG),$(SPARKPLUG_NODE)))

bench: build ## the benchmarks and the server's soak
	@$(BUILD_DIR)/bench/bobbin_bench $(BENCH_ARGS)
	@$(BUILD_DIR)/bench/panel_soak

# The live line's figures, through a broker of its own: throughput, latency, 20 panels.
bench-live: programs ## the live line's figures through a broker of its own
	@$(BUILD_DIR)/bench/bobbin_live_bench

# The Debian package of the programs, in $(BUILD_DIR).
package: build ## the Debian package of the programs, quickly, with CPack
	@cd $(BUILD_DIR) && cpack

# The Debian source package: debian/ laid out from packaging/debian/, its Build-Depends
# those of BUILD_PACKAGES and DEB_BUILD_PACKAGES that build-essential and debhelper-compat
# do not stand for. `make deb` builds the binary package from it with dpkg-buildpackage,
# into the folder above the tree.
comma := ,
BUILD_DEPENDS = debhelper-compat (= 13), $(subst $(eval) ,$(comma) ,$(sort \
    $(filter-out build-essential make g++ dpkg-dev debhelper,$(BUILD_PACKAGES) $(DEB_BUILD_PACKAGES))))
debian: ## lays out debian/ from packaging/debian/, for dpkg-buildpackage
	@rm -rf debian && cp -R packaging/debian debian && rm debian/control.in
	@sed 's/@BUILD_DEPENDS@/$(BUILD_DEPENDS)/' packaging/debian/control.in >debian/control

setup-deb:
	$(call install_missing,$(BUILD_PACKAGES) $(DEB_BUILD_PACKAGES))

deb: setup-deb debian ## the Debian package as a distribution builds it: dpkg-buildpackage -us -uc -b
	@dpkg-buildpackage -us -uc -b

# The source package and a newcomer's `make run` in clean Debian 12 roots (as root, with
# the network to Debian's mirror; some minutes): tests/package/chroot_deb.sh says what.
test-package-chroot: ## builds, lints, installs, enables and purges the package, and runs make run, in clean roots
	@tests/package/chroot_deb.sh

# The Windows tree: MinGW-w64 cross-builds the core libraries, bobbin-sim.exe and their
# tests in $(WINDOWS_DIR) (cmake/windows.cmake), and they run under Wine, headless, in a Wine
# prefix of the tree's own, made on first use.
WINDOWS_DIR      ?= $(BUILD_DIR)/windows
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix wine64 googletest
WINE             ?= /usr/lib/wine/wine64
WINESERVER       ?= /usr/lib/wine/wineserver
WINE_ENV          = WINEPREFIX=$(abspath $(WINDOWS_DIR))/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

setup-windows: ## installs the Debian packages of the Windows tree
	$(call install_missing,$(WINDOWS_PACKAGES))

windows-build: setup-windows ## cross-builds the Windows tree with MinGW-w64
	$(call configure,$(WINDOWS_DIR),-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	    -DCMAKE_BUILD_TYPE=Release)
	@cmake --build $(WINDOWS_DIR) -j $(JOBS)

# One wineserver for the whole run, so that each test does not start its own.
test-windows: windows-build ## the Windows tree's tests under Wine
	@export $(WINE_ENV); \
	[ -f "$$WINEPREFIX/system.reg" ] || $(WINE) wineboot -i >/dev/null 2>&1; \
	$(WINESERVER) -p 600; \
	cd $(WINDOWS_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300; status=$$?; \
	$(WINESERVER) -k; exit $$status

# A zip of bobbin-sim.exe, the static libraries and headers with the CMake package
# BobbinScreen, and the demo project, in $(WINDOWS_DIR).
package-windows: windows-build ## the Windows zip
	@cd $(WINDOWS_DIR) && cpack -G ZIP

# The steady scan in both trees, one after the other, and the ratio.
bench-windows: build windows-build ## the steady scan natively and under Wine
	@export $(WINE_ENV); \
	[ -f "$$WINEPREFIX/system.reg" ] || $(WINE) wineboot -i >/dev/null 2>&1; \
	native=$$($(BUILD_DIR)/bench/scan_clock | sed 's/[^0-9]//g'); \
	wine=$$(cmake/wine_run.sh $(WINE) $(WINDOWS_DIR)/scan_clock.exe | tr -d '\r' | sed 's/[^0-9]//g'); \
	echo "steady scan: $$native ns native, $$wine ns under Wine, ratio $$(awk "BEGIN { printf \"%.2f\", $$wine / $$native }")"

clean: ## removes build/ (BUILD_DIR)
	rm -rf $(BUILD_DIR)
