# The two commands of a fresh machine: `make run` and `make test`.
BUILD      ?= build
TEST_BUILD ?= build-test
CLANG_BUILD ?= build-clang
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)

.PHONY: all deps configure programs run test bench build build-test build-clang fuzz clean format ci-time ci-stress

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The programs only: the test programs are built by `make test`.
programs: configure
	@cmake --build $(BUILD) -j $(JOBS) --target vorlantic

# The example show on air for RUN_SECONDS, recorded, beside its media (made by FFmpeg
# when missing, so that no media lives in git); no display or sound card is needed.
EXAMPLE     = $(BUILD)/example
RUN_SECONDS ?= 20
run: programs
	@mkdir -p $(EXAMPLE)
	@cp examples/Example.vorlantic $(EXAMPLE)/Example.vorlantic
	@test -f $(EXAMPLE)/media/blue.png || { echo "Making the example's media in $(EXAMPLE)/media"; \
	  tools/tests/fixtures/make-acceptance-media.sh $(EXAMPLE)/media 1280 720 30 10; }
	$(BUILD)/bin/vorlantic show check $(EXAMPLE)/Example.vorlantic
	$(BUILD)/bin/vorlantic run $(EXAMPLE)/Example.vorlantic --for $(RUN_SECONDS) --record
	@echo "The recording is in $(EXAMPLE)/Recording:"; ls -t $(EXAMPLE)/Recording | head -1
	@echo "To stream it, start a receiver, e.g."
	@echo "  ffmpeg -i 'srt://127.0.0.1:9000?mode=listener' -c copy example.ts"
	@echo "and run: $(BUILD)/bin/vorlantic run $(EXAMPLE)/Example.vorlantic --for $(RUN_SECONDS) --record --stream"

build-test: deps
	@cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DVORLANTIC_SANITIZE=ON -DVORLANTIC_WERROR=ON >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)

# Only the fuzz targets are built with clang: they keep the tree building with it, and
# each runs over its seed corpus in `make test`.
build-clang: deps
	@cmake -S . -B $(CLANG_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DVORLANTIC_FUZZ=ON -DVORLANTIC_WERROR=ON \
	  -DVORLANTIC_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(CLANG_BUILD) -j $(JOBS) --target fuzzers

test: build-test build-clang
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) -L fuzz --output-on-failure -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS, one after the other.
fuzz: build-clang
	@cmake --build $(CLANG_BUILD) --target fuzz

bench: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLANTIC_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@set -e; for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

# A clean `.ci/run` of a fresh clone on two cores, with an empty and with a warm cache.
ci-time:
	@scripts/ci-time

# The same while stress-ng keeps the other cores busy: an empty-cache run and two warm ones.
ci-stress:
	@scripts/ci-time --stress

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(CLANG_BUILD)
