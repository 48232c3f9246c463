# The set-up commands of the README: `make run`, `make test`, `make install`
# and `make deb`. Each installs the Debian packages that are missing, then
# configures and builds.
#
# Every configuration is a preset in CMakePresets.json (the web page's in
# src/web/CMakePresets.json), which also names its build folder: the folders
# below are the presets'. `cmake --list-presets=all` lists them. They use
# Ninja, which is among the packages installed below, so it is there by the
# time CMake runs, also on a machine where it was not when make started. How
# a stage's tests run (sanitizer options, repeats) is in its test preset, and
# configure, build and test together in its workflow preset: `cmake
# --workflow --preset asan` is what `make test-asan` runs once the packages are
# in. Presets cannot say "as many as there are processors": make says it once,
# for every build and test run below.

BUILD       := build
ASAN_BUILD  := build-asan
PORTABLE_BUILD := build-portable
FUZZ_BUILD  := build-fuzz
DEB_BUILD   := build-deb
JOBS        := $(shell nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(JOBS)
export CTEST_PARALLEL_LEVEL ?= $(JOBS)
EXAMPLE     := examples/scene.pcx
RUN_DIR     := $(BUILD)/run
PREFIX      ?= /usr/local
DESTDIR     ?=

# What building and running the program needs, and no more: `make run` and
# `make install` install only these.
RUN_PACKAGES := g++ cmake ninja-build libsdl2-dev libstb-dev
# The Debian package: dpkg-shlibdeps and dpkg-buildflags.
DEB_PACKAGES := dpkg-dev
PACKAGES := build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev libstb-dev \
            googletest libgtest-dev libbenchmark-dev libsdl2-dev \
            python3 python3-pil imagemagick netpbm xvfb xdotool xterm x11-apps tmux screen kitty time \
            fluxbox xfwm4 xfce4-panel openbox tint2 dbus-daemon strace weston \
            mandoc groff-base lintian faketime $(DEB_PACKAGES)
# The program and its display module, without tests or benchmarks.
PROGRAM_TARGETS := tavelin tavelin_sdl_display

# Cross builds, each tested under qemu-user against the native program:
# big-endian s390x, aarch64, and the 32-bit armhf and i386. qemu-user is the
# dynamically linked one, so that libfaketime can set the clock of what it runs.
CROSS_TARGETS  := s390x-linux-gnu aarch64-linux-gnu arm-linux-gnueabihf i686-linux-gnu
CROSS_PACKAGES := qemu-user faketime libstb-dev $(addprefix g++-,$(CROSS_TARGETS))

.PHONY: all deps run-deps deb-deps build program run test test-normal test-asan test-portable test-fuzz fuzz-build \
        bench fuzz install uninstall deb clean web web-deps web-test-deps test-web \
        cross cross-deps $(addprefix cross-,$(CROSS_TARGETS)) windows windows-deps test-windows

all: build

# $(call install_missing,PACKAGES): apt-get installs those not yet installed,
# and npm unless some npm is on the PATH already (nodejs from elsewhere has one).
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || missing="$$missing $$p"; \
	done; \
	$(if $(2),command -v npm >/dev/null 2>&1 || missing="$$missing npm";) \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends $$missing; \
	  elif command -v sudo >/dev/null 2>&1; then \
	    sudo apt-get update -q && sudo DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends $$missing; \
	  else \
	    echo "Missing packages. Please run as root:"; \
	    echo "  apt-get install -y --no-install-recommends$$missing"; \
	    exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

run-deps:
	$(call install_missing,$(RUN_PACKAGES))

deb-deps:
	$(call install_missing,$(RUN_PACKAGES) $(DEB_PACKAGES))

# A build folder first made by `make run` (preset "program") has no tests and
# no benchmarks; the full build (preset "normal") turns them on in the same
# folder.
build: deps
	grep -qs '^TAVELIN_BENCH:BOOL=ON$$' $(BUILD)/CMakeCache.txt || cmake --preset normal
	cmake --build --preset normal

program: run-deps
	test -f $(BUILD)/CMakeCache.txt || cmake --preset program
	cmake --build $(BUILD) --target $(PROGRAM_TARGETS)

# The output files land in $(RUN_DIR), beside a copy of the example picture.
run: program
	mkdir -p $(RUN_DIR)
	cp $(EXAMPLE) $(RUN_DIR)/
	cd $(RUN_DIR) && ../tavelin $(notdir $(EXAMPLE))

test: deps test-normal test-asan test-portable test-fuzz test-web cross test-windows

test-normal: build
	ctest --preset normal

test-asan: deps
	cmake --workflow --preset asan

# The whole native suite on the POSIX calls that every other system has too,
# with Linux's own (unnamed files, /proc, pipe2, prctl and the like) off.
test-portable: deps
	cmake --workflow --preset portable

# Fuzz targets: every fuzz/<name>_fuzz.cpp, its seeds in fuzz/corpus/<name>
# and fixed findings in fuzz/regressions/<name>. `make test` runs each one as
# a CTest test for a fixed number of inputs from a fixed seed (see
# fuzz/CMakeLists.txt); `make fuzz` runs each for FUZZ_SECONDS from a fresh
# seed. New inputs go to $(FUZZ_BUILD)/corpus/<name>, crashes to
# $(FUZZ_BUILD)/crashes/<name>-*; keep each crash in fuzz/regressions/<name>
# once it is fixed.
FUZZ_TARGETS   := $(patsubst fuzz/%_fuzz.cpp,%,$(wildcard fuzz/*_fuzz.cpp))
FUZZ_ARGS      := -max_len=4096 -timeout=10 -close_fd_mask=2 -print_final_stats=1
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
	cmake --preset fuzz
	cmake --build --preset fuzz

fuzz: fuzz-build
	$(call run_fuzzers,corpus,-max_total_time=$(FUZZ_SECONDS))

test-fuzz: deps
	cmake --workflow --preset fuzz

bench: build
	$(BUILD)/bench/generator_bench
	$(BUILD)/bench/pcx_reader_bench
	/usr/bin/python3 bench/whole_run $(BUILD)/tavelin $(BUILD)/bench/io_floor
	/usr/bin/python3 bench/choices_4k $(BUILD)/tavelin
	/usr/bin/python3 bench/png_read $(BUILD)/bench/png_reader_bench

# PREFIX=/usr/local and DESTDIR= by default, as in `make install PREFIX=/usr DESTDIR="$$PWD/stage"`.
install: program
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The same list of files as the install rules in CMakeLists.txt; it needs no
# build folder, so it works after `make clean` too.
INSTALLED_FILES := bin/tavelin lib/tavelin/tavelin_sdl_display.so share/man/man1/tavelin.1 \
                   share/doc/tavelin/README.md share/doc/tavelin/FAITHFULNESS.md share/doc/tavelin/scene.pcx
uninstall:
	rm -f $(addprefix "$(DESTDIR)$(PREFIX)"/,$(INSTALLED_FILES))
	-rmdir "$(DESTDIR)$(PREFIX)/lib/tavelin" "$(DESTDIR)$(PREFIX)/share/doc/tavelin" 2>/dev/null

# tavelin_<version>_<arch>.deb in $(DEB_BUILD), built with all of Debian's
# hardening flags, which the preset takes from the environment;
# packaging/build-deb says how.
deb: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
deb: deb-deps
	TAVELIN_DEB_CFLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CFLAGS)" \
	TAVELIN_DEB_CXXFLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	TAVELIN_DEB_LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake --preset deb
	cmake --build $(DEB_BUILD) --target $(PROGRAM_TARGETS)
	packaging/build-deb $(DEB_BUILD) $(DEB_BUILD)


# The web page, one file: $(WEB_BUILD)/tavelin.html. Its tests need chromium,
# firefox-esr and npm as well. Recommends would bring printing and desktop services with
# chromium; none of them is needed. emcc finds its JavaScript tools through
# NODE_PATH.
WEB_BUILD         := build-web
WEB_PACKAGES      := emscripten nodejs libstb-dev
WEB_TEST_PACKAGES := $(WEB_PACKAGES) chromium firefox-esr
WEB_ENV           := NODE_PATH=/usr/share/nodejs


web-deps:
	$(call install_missing,$(WEB_PACKAGES))

web-test-deps:
	$(call install_missing,$(WEB_TEST_PACKAGES),npm)

# The page is a CMake project of its own, so its preset lies beside it.
$(WEB_BUILD)/build.ninja:
	cd src/web && $(WEB_ENV) emcmake cmake --preset web

web: web-deps $(WEB_BUILD)/build.ninja
	$(WEB_ENV) cmake --build $(WEB_BUILD)

# Against the program's own test build, under node and in headless Chromium
# and Firefox ESR.
test-web: web-test-deps web build
	cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	TAVELIN_WEB_BUILD=$(CURDIR)/$(WEB_BUILD) TAVELIN_SEAMED=$(CURDIR)/$(BUILD)/tavelin_seamed \
	  node --test tests/web/

# The cross compilers and qemu, without what they recommend.
cross-deps:
	$(call install_missing,$(CROSS_PACKAGES))

# The whole suite for each target under qemu, the window aside (no SDL2 for
# other processors here), and whole runs compared with the native program's
# in $(BUILD). Each target is a preset of the same name, built in build-<target>.
cross: $(addprefix cross-,$(CROSS_TARGETS))

$(addprefix cross-,$(CROSS_TARGETS)): cross-%: build cross-deps
	cmake --workflow --preset $*

# Windows: tavelin.exe cross-built with mingw-w64, linked statically so that
# it imports only Windows' own DLLs, and packed with its documents and the
# example into $(WINDOWS_BUILD)/tavelin-<version>-win64.zip. Its tests run
# under Wine, in a prefix of the build folder's own that the build makes once;
# one Wine server is kept for the whole run of the tests, as a program takes
# seconds to start without it (see tests/CMakeLists.txt).
WINDOWS_BUILD    := build-windows
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix wine wine64 zip googletest libstb-dev

windows-deps:
	$(call install_missing,$(WINDOWS_PACKAGES))

# The zip holds the web page too.
windows: windows-deps web
	cmake --preset windows
	cmake --build $(WINDOWS_BUILD) --target tavelin
	packaging/windows-zip $(WINDOWS_BUILD) $(WEB_BUILD)/tavelin.html

# The unit suite under Wine through CTest's emulator, and whole runs compared
# with the native program's; the Wine server is the tests' fixture.
test-windows: windows build
	cmake --workflow --preset windows-tests

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PORTABLE_BUILD) $(FUZZ_BUILD) $(DEB_BUILD) $(WEB_BUILD) tests/web/node_modules \
	  $(addprefix build-,$(CROSS_TARGETS)) $(WINDOWS_BUILD)
