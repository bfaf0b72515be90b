# SPDX-License-Identifier: LGPL-2.1-or-later
# The two commands that matter: `make run` (the main job) and `make test`.
# Native build in build/, sanitizer build of the libraries in build-asan/,
# Lobrix's Windows cross build in build-win/.

JOBS ?= $(shell nproc)
# The native build's folder (make package BUILD=DIR packages another one).
# Its prefix is /usr, as for Debian's packages: the libraries go to the
# multiarch folder; `cmake --install` into another prefix takes --prefix.
BUILD ?= build
CMAKE_NATIVE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DSTROVA_SANITIZE=OFF -DSTROVA_BUILD_MEDLOX=ON -DSTROVA_BUILD_TELVANE=ON
CMAKE_ASAN = cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSTROVA_SANITIZE=ON -DSTROVA_BUILD_TELVANE=OFF
CMAKE_WIN = cmake -S lobrix -B build-win -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release

.PHONY: all deps check-deps build build-asan build-win test run bench package clean

all: build

# Only these goals install the Debian packages the project needs; the
# others check for them and name what is missing.
INSTALLING_GOALS = deps test run package
ifneq ($(filter $(INSTALLING_GOALS),$(MAKECMDGOALS)),)
DEPS = deps
else
DEPS = check-deps
endif

deps:
	@scripts/install-deps

check-deps:
	@scripts/install-deps --check || true

# A configure step that says nothing unless it fails or warns.
configure = out=$$($(1) 2>&1) || { printf '%s\n' "$$out" >&2; exit 1; }; \
  case "$$out" in *"CMake Warning"*) printf '%s\n' "$$out";; esac

build: $(DEPS)
	@$(call configure,$(CMAKE_NATIVE))
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: $(DEPS)
	@$(call configure,$(CMAKE_ASAN))
	@cmake --build build-asan -j $(JOBS)

# Medlox once more with ThreadSanitizer in build-tsan/, and its tests there.
CMAKE_TSAN = cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DSTROVA_SANITIZE=OFF -DSTROVA_TSAN=ON -DSTROVA_BUILD_TELVANE=OFF
.PHONY: build-tsan tsan build-tsan-for-test
build-tsan: $(DEPS)
	@$(call configure,$(CMAKE_TSAN))
	@cmake --build build-tsan -j $(JOBS)

tsan: build-tsan
	@scripts/run-tests build-tsan

# What `make test` takes of it: the threads test, the fault-injection
# cycle and the delete from another thread during a network wait, built
# alone so that the whole test stays short.
TSAN_IN_TEST = core_concurrency_tests core_fault_injection_tests network_delete_tests
# Their tests' names in ctest: ^(first|second|...)\.
empty :=
space := $(empty) $(empty)
TSAN_IN_TEST_NAMES = ^($(subst $(space),|,$(TSAN_IN_TEST)))\.
build-tsan-for-test: $(DEPS)
	@$(call configure,$(CMAKE_TSAN))
	@cmake --build build-tsan -j $(JOBS) --target $(TSAN_IN_TEST)

build-win: $(DEPS)
	@if [ -f lobrix/CMakeLists.txt ]; then \
	  $(call configure,$(CMAKE_WIN)); \
	  cmake --build build-win -j $(JOBS); \
	fi

# Debian packages of Medlox and Telvane, made from the native build into
# $(BUILD)/packages/ and checked by lintian.
package: build
	@packaging/make-packages $(BUILD)

# The unit tests, then the packages installed, used and purged again.
test: check-format build build-asan build-win build-tsan-for-test package
	@status=0; \
	scripts/run-tests $(BUILD) build-asan build-win "build-tsan:$(TSAN_IN_TEST_NAMES)" || status=1; \
	packaging/install-test $(BUILD) || status=1; \
	exit $$status

# make run says only what a user needs: it builds the programs it starts
# and the player (not the tests), with the build's own lines in a log that
# is shown when the build fails. PORT=N chooses the demo portal's port.
RUN_TARGETS = telvane telvane-demo-portal telvane-demo-video medlox-play medlox-log
RUN_LOG = $(BUILD)/make-run-build.log
run: $(DEPS)
	@$(call configure,$(CMAKE_NATIVE))
	@echo "run: building Telvane, the demo portal and medlox-play (a few minutes the first time)"
	@cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS) >$(RUN_LOG) 2>&1 || \
	  { tail -n 30 $(RUN_LOG) >&2; echo "run: the build failed; all of its output is in $(RUN_LOG)" >&2; exit 1; }
	@PORT="$(PORT)" scripts/run-main

bench: build
	@cmake --build build --target bench

# Medlox's memory and descriptors over a long looped decode and over many
# decoders, with the curves in build/soak/ (also part of `make bench`).
SOAK_SAMPLES ?= 200000
SOAK_DECODERS ?= 10000
.PHONY: soak
soak: build
	@python3 medlox/bench/soak/soak.py build/medlox/bench/soak/medlox-soak \
	  --samples $(SOAK_SAMPLES) --decoders $(SOAK_DECODERS) --out build/soak

# Fuzzing with clang's libFuzzer in build-fuzz/: each target runs for
# FUZZ_SECONDS on the seeds (made with ffmpeg), the saved corpus and the
# regression inputs; new inputs go to build-fuzz/runs/NAME/corpus, crashes
# to build-fuzz/runs/NAME/crashes. libFuzzer cuts inputs to -max_len: the
# decoder's holds the largest seeds whole, so an index at the end of a file
# (AVI idx1, mp4 moov, Matroska cues) is reached.
FUZZ_SECONDS ?= 180
CMAKE_FUZZ = cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTROVA_FUZZ=ON -DSTROVA_SANITIZE=OFF -DSTROVA_BUILD_TELVANE=OFF
FUZZ_RUN = XDG_STATE_HOME=$(CURDIR)/build-fuzz/env/state XDG_RUNTIME_DIR=$(CURDIR)/build-fuzz/env/runtime \
  HOME=$(CURDIR)/build-fuzz/env/home medlox/fuzz/run-fuzzer
.PHONY: fuzz
fuzz: $(DEPS)
	@$(CMAKE_FUZZ) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target decoder_fuzz strv_fuzz convert_fuzz channel_list_fuzz
	@mkdir -p build-fuzz/env/state build-fuzz/env/runtime build-fuzz/env/home && chmod 700 build-fuzz/env/runtime
	@medlox/fuzz/make-seeds build-fuzz/seeds
	@$(FUZZ_RUN) decoder build-fuzz/medlox/fuzz/decoder_fuzz $(FUZZ_SECONDS) build-fuzz/runs/decoder \
	  -max_len=262144 -timeout=20 -rss_limit_mb=3072 \
	  -- build-fuzz/seeds/decoder medlox/fuzz/corpus/decoder medlox/fuzz/regressions/decoder
	@$(FUZZ_RUN) strv build-fuzz/medlox/fuzz/strv_fuzz $(FUZZ_SECONDS) build-fuzz/runs/strv \
	  -max_len=8192 -timeout=10 -rss_limit_mb=2048 -dict=medlox/fuzz/strv.dict \
	  -- build-fuzz/seeds/strv medlox/fuzz/corpus/strv medlox/fuzz/regressions/strv
	@$(FUZZ_RUN) convert build-fuzz/medlox/fuzz/convert_fuzz $(FUZZ_SECONDS) build-fuzz/runs/convert \
	  -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
	  -- build-fuzz/seeds/convert medlox/fuzz/corpus/convert medlox/fuzz/regressions/convert
	@$(FUZZ_RUN) channel_list build-fuzz/telvane/fuzz/channel_list_fuzz $(FUZZ_SECONDS) build-fuzz/runs/channel_list \
	  -max_len=16384 -timeout=10 -rss_limit_mb=2048 -dict=telvane/fuzz/channel_list.dict \
	  -- telvane/fuzz/corpus telvane/fuzz/regressions

# One format for the C and C++ of all three deliverables (.clang-format),
# and the licence's SPDX line at the top of every source file
# (scripts/spdx-headers adds it).
FORMATTED = git ls-files -z -- '*.c' '*.cpp' '*.h'
CLANG_FORMAT = clang-format-14
.PHONY: format check-format
format:
	@$(FORMATTED) | xargs -0 $(CLANG_FORMAT) -i

check-format: $(DEPS)
	@$(FORMATTED) | xargs -0 $(CLANG_FORMAT) --dry-run --Werror || \
	  { echo "check-format: the files above are not formatted; 'make format' formats them" >&2; exit 1; }
	@scripts/spdx-headers --check

clean:
	rm -rf build build-asan build-win build-fuzz build-tsan
