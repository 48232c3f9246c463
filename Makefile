# The two set-up commands of the README: `make run` and `make test`. Each
# installs the Debian packages that are missing, then configures and builds.

BUILD       := build
ASAN_BUILD  := build-asan
FUZZ_BUILD  := build-fuzz
JOBS        := $(shell nproc 2>/dev/null || echo 2)
CMAKE_GEN   := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
EXAMPLE     := examples/scene.pcx
RUN_DIR     := $(BUILD)/run

PACKAGES := build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev \
            googletest libgtest-dev libbenchmark-dev libsdl2-dev \
            python3 python3-pil imagemagick netpbm xvfb xdotool xterm x11-apps tmux time

.PHONY: all deps build run test test-normal test-asan test-fuzz fuzz-build bench fuzz clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	  elif command -v sudo >/dev/null 2>&1; then \
	    sudo apt-get update -q && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	  else \
	    echo "Missing packages. Please run as root:"; \
	    echo "  apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

$(BUILD)/build.ninja $(BUILD)/Makefile:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELIN_BENCH=ON

build: deps $(BUILD)/$(if $(CMAKE_GEN),build.ninja,Makefile)
	cmake --build $(BUILD) -j $(JOBS)

# The output files land in $(RUN_DIR), beside a copy of the example picture.
run: build
	mkdir -p $(RUN_DIR)
	cp $(EXAMPLE) $(RUN_DIR)/
	cd $(RUN_DIR) && ../tavelin $(notdir $(EXAMPLE))

test: deps test-normal test-asan test-fuzz

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELIN_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# Fuzz targets: every fuzz/<name>_fuzz.cpp, its seeds in fuzz/corpus/<name>
# and fixed findings in fuzz/regressions/<name>. `make test` runs each one for
# a fixed number of inputs from a fixed seed, so a run is the same on every
# machine (FUZZ_TEST_SECONDS only bounds a target slower than we expect);
# `make fuzz` runs each for FUZZ_SECONDS from a fresh seed. New inputs
# go to $(FUZZ_BUILD)/corpus/<name> (for `make test` a scratch folder emptied
# first), crashes to $(FUZZ_BUILD)/crashes/<name>-*; keep each crash in
# fuzz/regressions/<name> once it is fixed.
FUZZ_TARGETS   := $(patsubst fuzz/%_fuzz.cpp,%,$(wildcard fuzz/*_fuzz.cpp))
FUZZ_ARGS      := -max_len=4096 -timeout=10 -close_fd_mask=2 -print_final_stats=1
FUZZ_TEST_RUNS := 50000
FUZZ_TEST_SECONDS := 30
FUZZ_SECONDS   := 120

# $(call run_fuzzers,output folder,libFuzzer options)
define run_fuzzers
	@set -e; for t in $(FUZZ_TARGETS); do \
	  out=$(FUZZ_BUILD)/$(1)/$$t; \
	  mkdir -p $$out $(FUZZ_BUILD)/crashes; \
	  dirs=""; for d in fuzz/corpus/$$t fuzz/regressions/$$t; do if [ -d $$d ]; then dirs="$$dirs $$d"; fi; done; \
	  echo "== $$t"; \
	  $(FUZZ_BUILD)/fuzz/$${t}_fuzz $(2) $(FUZZ_ARGS) -artifact_prefix=$(FUZZ_BUILD)/crashes/$$t- $$out $$dirs; \
	done
endef

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAVELIN_FUZZ=ON -DTAVELIN_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	$(call run_fuzzers,corpus,-max_total_time=$(FUZZ_SECONDS))

test-fuzz: fuzz-build
	rm -rf $(FUZZ_BUILD)/test-corpus
	$(call run_fuzzers,test-corpus,-seed=1 -runs=$(FUZZ_TEST_RUNS) -max_total_time=$(FUZZ_TEST_SECONDS))

bench: build
	$(BUILD)/bench/generator_bench
	$(BUILD)/bench/pcx_reader_bench
	/usr/bin/python3 bench/whole_run $(BUILD)/tavelin $(BUILD)/bench/io_floor

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
