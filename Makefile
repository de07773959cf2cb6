# Quorla / Velmar top-level commands.
#   make          build build/quorla and the tools
#   make test     install missing Debian packages (as root), build, run every test,
#                 then the same tests again under AddressSanitizer and UBSan
#   make demo     install missing packages, build, then run a local session of the
#                 sample node in demo/
#   make clean    remove every build folder
#   make bench    build in build-bench (RelWithDebInfo), then run every benchmark
#   make soak     build, then 1000 calls one after another on one node (SOAK_CALLS),
#                 checking that the door's descriptors and memory do not grow
#   make install  build, then install the programs, their manual pages, the sample
#                 node and the README under PREFIX (default /usr/local), below DESTDIR
#   make package  build, then make the Debian package (installs under /usr) in
#                 build/packages and print its path
#   make fuzz     install clang, build the fuzz targets in build-fuzz, run each (or
#                 those FUZZ_TARGETS names) for FUZZ_SECONDS (default 60); fails
#                 when one found a fault

BUILD       ?= build
SAN_BUILD   ?= build-san
BENCH_BUILD ?= build-bench
FUZZ_BUILD  ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX      ?= /usr/local
SOAK_CALLS  ?= 1000
# dpkg-dev and file: make package has dpkg-shlibdeps find the Debian dependencies;
# groff-base: the tests render the manual pages; tmux: the attach test's sysop terminal.
DEB_PKGS    := g++ cmake make pkg-config googletest libgtest-dev libgmock-dev libncurses-dev \
               libtelnet-dev python3 python3-pyte dpkg-dev file groff-base tmux

.PHONY: all build test demo deps clean sanitize bench install package soak fuzz fuzz-deps

all: build

deps:
	@./tools/ensure-packages.sh $(DEB_PKGS)

# The packages come first, even under make -j: every configure waits for them.
$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(SAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELMAR_SANITIZE=ON

# After the normal build, not beside it: two compilers at once on a small machine
# only make both slower.
sanitize: deps build $(SAN_BUILD)/CMakeCache.txt
	cmake --build $(SAN_BUILD) -j $(JOBS)

test: deps build sanitize
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE nosan

demo: build
	@./tools/run-demo.sh $(BUILD)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	rm -f $(BUILD)/packages/*.deb
	cd $(BUILD) && cpack -B packages
	@echo "Debian package: $$(ls -1 $(BUILD)/packages/*.deb)"

soak: build
	/usr/bin/python3 tests/e2e/soak.py $(BUILD)/quorla $(BUILD) $(SOAK_CALLS)

bench:
	@./bench/run.sh $(BENCH_BUILD)

# libFuzzer comes with clang; only fuzzing needs it.
fuzz-deps:
	@./tools/ensure-packages.sh $(DEB_PKGS) clang

$(FUZZ_BUILD)/CMakeCache.txt: | fuzz-deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVELMAR_FUZZ=ON

fuzz: fuzz-deps $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@./tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) build-*/
