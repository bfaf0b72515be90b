# The two commands that matter: `make run` (the main job) and `make test`.
# Native build in build/, sanitizer build of the libraries in build-asan/,
# Lobrix's Windows cross build in build-win/.

JOBS ?= $(shell nproc)
CMAKE_NATIVE = cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTROVA_SANITIZE=OFF -DSTROVA_BUILD_MEDLOX=ON -DSTROVA_BUILD_TELVANE=ON
CMAKE_ASAN = cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSTROVA_SANITIZE=ON -DSTROVA_BUILD_TELVANE=OFF
CMAKE_WIN = cmake -S lobrix -B build-win -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release

.PHONY: all deps build build-asan build-win test run bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	@$(CMAKE_NATIVE) >/dev/null
	@cmake --build build -j $(JOBS)

build-asan: deps
	@$(CMAKE_ASAN) >/dev/null
	@cmake --build build-asan -j $(JOBS)

build-win: deps
	@if [ -f lobrix/CMakeLists.txt ]; then \
	  $(CMAKE_WIN) >/dev/null && cmake --build build-win -j $(JOBS); \
	fi

test: build build-asan build-win
	@scripts/run-tests build build-asan build-win

run: build
	@scripts/run-main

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

clean:
	rm -rf build build-asan build-win
