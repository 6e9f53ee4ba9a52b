# The two set-up commands: `make run` plays the bundled show, `make test` runs every test.
# Both install what is missing first.

BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE   := cmake

.PHONY: all deps build run test bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	$(CMAKE) --build $(BUILD) -j $(JOBS)

run: deps
	$(CMAKE) -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(CMAKE) --build build-release -j $(JOBS) --target multimeedio
	cd data && ../build-release/multimeedio

test: build
	scripts/with-test-env ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: deps
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMM_BENCH=ON >/dev/null
	$(CMAKE) --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do $$b; done

clean:
	rm -rf build build-release build-bench build-asan build-tsan
