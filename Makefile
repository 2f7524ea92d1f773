# Entry points for developers and CI. Each target installs what is missing first.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Tests and benchmarks in the build: `make run` builds without them (and
# installs only what building and running need) when it makes the build folder.
TESTS ?= ON
# CI builds treat warnings as errors and need every check's compiler.
ifneq ($(CI),)
CMAKE_FLAGS += -DZORQ_WERROR=ON -DZORQ_CHECKS_NEEDED=ON
endif
# What `make tidy` checks: the change since this commit.
BASE ?= HEAD
VERSION = $(shell awk '/^project/ { for (i = 1; i < NF; i++) if ($$i == "VERSION") print $$(i + 1) }' CMakeLists.txt)
ARCH = $(shell dpkg --print-architecture)
# The release a package is built on and fits, as its version names it.
RELEASE = $(shell . /etc/os-release && echo $$ID$$VERSION_ID)
# The sanitizer build: the C++ tests and the program they start, without the
# window module and its tests, or the benchmarks.
ASAN_FLAGS = -DZORQ_SANITIZE=ON -DZORQ_WINDOW=OFF -DZORQ_BENCH=OFF
# The crash hook tests raise fatal signals on purpose: the program's own handler takes them.
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps deps-build build build-asan test test-cpp test-asan test-package run bench clean frontend deb tidy golden shapes

all: build

deps:
	@scripts/install-deps.sh test

deps-build:
	@scripts/install-deps.sh $(if $(filter OFF,$(TESTS)),run,test)

$(BUILD)/build.ninja: CMakeLists.txt | deps-build
	cmake -S . -B $(BUILD) -G Ninja -DZORQ_TESTS=$(TESTS) -DZORQ_BENCH=$(TESTS) $(CMAKE_FLAGS)

$(ASAN_BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(ASAN_BUILD) -G Ninja $(ASAN_FLAGS) $(CMAKE_FLAGS)

frontend: deps-build
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent build; fi

# A build folder that `make run` made without tests gets them when asked for.
build: deps-build frontend $(BUILD)/build.ninja
	@if [ "$(TESTS)" = ON ] && ! grep -q '^ZORQ_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD) -DZORQ_TESTS=ON -DZORQ_BENCH=ON $(CMAKE_FLAGS); fi
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The real-window page checks run in ctest on the "pagetest" build of the front end.
# The benchmark programs are compiled here too (a plain build leaves them out), so they cannot rot.
test-cpp: build
	@scripts/check-test-tools.sh
	cmake --build $(BUILD) -j $(JOBS) --target zorq-benches
	@if [ -f frontend/package.json ]; then cd frontend && ZORQ_BUILD_DIR=$(abspath $(BUILD)) npm run --silent build:pagetest; fi
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS)

# The sanitizer run is not part of `test`: on two cores with an empty cache it
# costs about as much again as the whole of `test`.
test: test-cpp
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent lint && ZORQ_BUILD_DIR=$(abspath $(BUILD)) npm test && ZORQ_BUILD_DIR=$(abspath $(BUILD)) npm run --silent e2e; fi
	@$(MAKE) --no-print-directory test-package

# The package from the normal build.
deb: build
	@packaging/make-deb.sh $(BUILD)

# The package's own checks (lintian, its .desktop entry, its metainfo); then
# installs it in a throwaway copy of this machine's root and purges it.
test-package: deps deb
	tests/package/lint.sh $(BUILD)/zerlap-orvan_$(VERSION)~$(RELEASE)_$(ARCH).deb
	ZORQ_BUILD_DIR=$(abspath $(BUILD)) tests/package/install-test.sh $(BUILD)/zerlap-orvan_$(VERSION)~$(RELEASE)_$(ARCH).deb

run: TESTS = OFF
run: build
	@scripts/run.sh $(BUILD)

# Style (clang-format on changed lines) and fault checks (clang-tidy) of the
# C++ changed since BASE.
tidy: build
	@scripts/install-deps.sh tidy
	@scripts/check-changed.sh $(BUILD) $(BASE)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target zorq-benches
	@for b in $(BUILD)/bench/bench-*; do echo "== $$b"; $$b; done
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent bench && ZORQ_BIN=$(abspath $(BUILD))/zerlap-orvan npm run --silent bench:pages; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) dist

# Rewrites the stored replies of every query over the fixture machine
# (tests/golden/); review the change like any other.
golden: build
	cmake --build $(BUILD) -j $(JOBS) --target zorq-tests-golden
	cd $(BUILD) && ZORQ_GOLDEN_UPDATE=1 ctest -R '^golden/' -j $(JOBS) --output-on-failure

# Declares each query's reply shape again from its stored reply (the page
# tests' recorded ones, named for their state, only add states the fixture
# machine lacks, and are refused where they leave it), writes the front end's
# reply types from the shapes and the page tests' plain replies from the
# stored ones with data, partial ones included. The golden test
# fails on a stored reply that left its declared shape until this is run and
# reviewed.
shapes:
	scripts/reply-shapes
