# Entry points for developers and CI. Each target installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test run bench clean frontend

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

frontend: deps
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent build; fi

build: deps frontend $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent lint && ZORQ_BUILD_DIR=$(abspath $(BUILD)) npm test && npm run --silent e2e; fi

run: build
	@scripts/run.sh $(BUILD)

bench: build
	@for b in $(BUILD)/bench/bench-*; do echo "== $$b"; $$b; done
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent bench; fi

clean:
	rm -rf $(BUILD) dist
