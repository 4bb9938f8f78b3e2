# make run   installs what is missing, builds, and starts the program
# make test  installs what is missing, builds, and runs every test (also under ASan+UBSan)
RELEASE := build/release
ASAN    := build/asan
JOBS    ?= $(shell nproc)
CMAKE_COMMON := -G Ninja -DVARNEL_BENCH=ON
# Let ccache share results between clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: run test deps build build-asan bench clean

deps:
	@scripts/install-deps

$(RELEASE)/build.ninja:
	cmake -S . -B $(RELEASE) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release

$(ASAN)/build.ninja:
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNEL_SANITIZE=ON -DVARNEL_APP=OFF -DVARNEL_BENCH=OFF

build: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)

build-asan: deps $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)

run: build
	@if [ -x $(RELEASE)/src/app/varnel ]; then $(RELEASE)/src/app/varnel; \
	else $(RELEASE)/src/cli/varnel-cli info assets/sample.vnproj; fi

test: build build-asan
	cd $(RELEASE) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE slow

bench: build
	bench/run-all $(RELEASE)

clean:
	rm -rf build
