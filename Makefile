# Quorla / Velmar top-level commands.
#   make          install missing Debian packages that building needs (as root), then
#                 build build/quorla and the tools
#   make test     install missing Debian packages that the tests need too (as root),
#                 build with the tests, run every test, then the same tests again
#                 under AddressSanitizer and UBSan
#   make demo     install missing packages, build (quietly, its output shown only on
#                 failure), then run a local session of the sample node in demo/
#   make clean    remove every build folder
#   make bench    build in build-bench (RelWithDebInfo), then run every benchmark
#   make soak     build, then 1000 calls one after another on one node (SOAK_CALLS),
#                 checking that the door's descriptors and memory do not grow
#   make install  build, then install the programs (stripped), their manual pages, the
#                 sample node, the README and the copyright, and the toolkit for door
#                 authors (libvelmar.a, its headers, velmar.pc, the CMake package
#                 Velmar) under PREFIX (default /usr/local), below DESTDIR
#   make package  build, then make the Debian packages quorla and velmar-dev (they
#                 install under /usr) in build/packages and print their paths;
#                 QUORLA_MAINTAINER="Name <address>" sets their Maintainer (kept in
#                 the build folder for later packages)
#   make fuzz     install clang, build the fuzz targets in build-fuzz, run each (or
#                 those FUZZ_TARGETS names) for FUZZ_SECONDS (default 60); fails
#                 when one found a fault
#   make docs     install doxygen, then make the toolkit's reference from its public
#                 headers, with the door author's guide (doc/guide.md), as HTML in
#                 build/docs/html; any warning fails it

BUILD       ?= build
SAN_BUILD   ?= build-san
BENCH_BUILD ?= build-bench
FUZZ_BUILD  ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX      ?= /usr/local
SOAK_CALLS  ?= 1000
# What building needs: the compiler, CMake, and the libraries the door links
# statically (ncursesw and tinfo, libtelnet, zlib) with their shared forms for the tools.
BUILD_PKGS   := g++ cmake make pkg-config libncurses-dev libtelnet-dev zlib1g-dev
# dpkg-dev and file: make package has dpkg-shlibdeps find the Debian dependencies.
PACKAGE_PKGS := dpkg-dev file
# The reference: make docs, and make test, which makes it without warnings.
DOCS_PKGS    := doxygen
# What only the tests need: GoogleTest; python3 with pyte for the end-to-end tests;
# groff-base renders the manual pages; tmux is the attach test's sysop terminal;
# lintian checks the package, which the tests make.
TEST_PKGS    := googletest libgtest-dev libgmock-dev python3 python3-pyte groff-base tmux lintian \
                $(PACKAGE_PKGS) $(DOCS_PKGS)

# Each target installs what it needs, and the build configures the tests only for the
# targets that run them; a build folder that make configured without them gets them
# from make test, in the same folder (nothing built twice).
PACKAGES = $(BUILD_PKGS)
TESTS    = OFF
package: PACKAGES = $(BUILD_PKGS) $(PACKAGE_PKGS)
docs: PACKAGES = $(BUILD_PKGS) $(DOCS_PKGS)
test sanitize: PACKAGES = $(BUILD_PKGS) $(TEST_PKGS)
soak: PACKAGES = $(BUILD_PKGS) python3 python3-pyte
test sanitize: TESTS = ON

.PHONY: all build test demo deps clean sanitize bench install package soak fuzz fuzz-deps docs

all: build

deps:
	@./tools/ensure-packages.sh $(PACKAGES)

# The packages come first, even under make -j: every configure waits for them.
$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_TESTS=$(TESTS)

build: deps $(BUILD)/CMakeCache.txt
	@if [ $(TESTS) = ON ] && ! grep -qx 'VELMAR_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt; then \
	  cmake -DVELMAR_TESTS=ON $(BUILD); fi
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

# The build says nothing unless it fails, so the door comes up on a clean terminal;
# the packages come first, so that their installing is seen.
demo: deps
	@echo "Building quorla in $(BUILD)/ ..."
	@log=$$(mktemp) && if $(MAKE) --no-print-directory build >"$$log" 2>&1; then rm -f "$$log"; \
	  else cat "$$log"; rm -f "$$log"; exit 1; fi
	@./tools/run-demo.sh $(BUILD)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

package: build
	@if [ -n "$$QUORLA_MAINTAINER" ]; then \
	  cmake -DQUORLA_MAINTAINER="$$QUORLA_MAINTAINER" $(BUILD) >/dev/null && \
	  cmake --build $(BUILD) --target package_changelog >/dev/null; fi
	rm -f $(BUILD)/packages/*.deb
	cd $(BUILD) && cpack -B packages
	@for deb in $(BUILD)/packages/*.deb; do echo "Debian package: $$deb"; done

# Nothing is compiled for it. A build folder configured before doxygen was there is
# configured again, so that it finds it.
docs: deps $(BUILD)/CMakeCache.txt
	@grep -q '^DOXYGEN_PROGRAM:FILEPATH=/' $(BUILD)/CMakeCache.txt || cmake $(BUILD) >/dev/null
	cmake --build $(BUILD) --target docs

soak: build
	/usr/bin/python3 tests/e2e/soak.py $(BUILD)/quorla $(BUILD) $(SOAK_CALLS)

bench:
	@./bench/run.sh $(BENCH_BUILD)

# libFuzzer comes with clang; only fuzzing needs it.
fuzz-deps:
	@./tools/ensure-packages.sh $(BUILD_PKGS) $(TEST_PKGS) clang

$(FUZZ_BUILD)/CMakeCache.txt: | fuzz-deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVELMAR_FUZZ=ON

fuzz: fuzz-deps $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@./tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) build-*/
