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

# Cross builds, each tested under qemu-user against the native program.
CROSS_TARGETS  := s390x-linux-gnu aarch64-linux-gnu
CROSS_PACKAGES := qemu-user-static $(addprefix g++-,$(CROSS_TARGETS))

.PHONY: all deps build run test test-normal test-asan test-fuzz fuzz-build bench fuzz clean \
        cross cross-deps $(addprefix cross-,$(CROSS_TARGETS))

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

test: deps test-normal test-asan test-fuzz cross

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELIN_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The reader's fuzz target. New inputs go to $(FUZZ_BUILD)/corpus, crashes to
# $(FUZZ_BUILD)/crashes; keep each crash in fuzz/regressions once it is fixed.
FUZZ_ARGS := -max_len=4096 -timeout=10 -close_fd_mask=2 -print_final_stats=1 \
             -artifact_prefix=$(FUZZ_BUILD)/crashes/ $(FUZZ_BUILD)/corpus fuzz/corpus fuzz/regressions

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAVELIN_FUZZ=ON -DTAVELIN_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target pcx_reader_fuzz
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/crashes

fuzz: fuzz-build
	$(FUZZ_BUILD)/fuzz/pcx_reader_fuzz -max_total_time=60 $(FUZZ_ARGS)

test-fuzz: fuzz-build
	$(FUZZ_BUILD)/fuzz/pcx_reader_fuzz -max_total_time=30 $(FUZZ_ARGS)

bench: build
	$(BUILD)/bench/generator_bench
	$(BUILD)/bench/pcx_reader_bench
	/usr/bin/python3 bench/whole_run $(BUILD)/tavelin $(BUILD)/bench/io_floor

# The cross compilers and qemu, without what they recommend.
cross-deps:
	@missing=""; \
	for p in $(CROSS_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	  elif command -v sudo >/dev/null 2>&1; then \
	    sudo apt-get update -q && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	  else \
	    echo "Missing packages. Please run as root:"; \
	    echo "  apt-get install -y --no-install-recommends$$missing"; \
	    exit 1; \
	  fi; \
	fi

# The whole suite for each target under qemu, the window aside (no SDL2 for
# other processors here), and whole runs compared with the native program's.
cross: $(addprefix cross-,$(CROSS_TARGETS))

$(addprefix cross-,$(CROSS_TARGETS)): cross-%: build cross-deps
	cmake -S . -B build-$* $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$*.cmake -DTAVELIN_WINDOW=OFF \
	  -DTAVELIN_NATIVE_SEAMED=$(abspath $(BUILD))/tavelin_seamed
	cmake --build build-$* -j $(JOBS)
	cd build-$* && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(addprefix build-,$(CROSS_TARGETS))
