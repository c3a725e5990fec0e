# clib: build, test, sanitize, fuzz and benchmark.
#
#   make demo       build what the main job needs and run the reference host:
#                   the demo web front-end on http://127.0.0.1:8080/ (demo/)
#   make            build what the main job needs (build/clib.so, build/py3/clib*.so,
#                   build/rez, build/charconv, build/localize.rez) and make one
#                   smoke call through Python 2.7 and one through Python 3
#   make test       configure, build everything (tests and fuzz replays too) and
#                   run every test (unit, and host under both interpreters) via CTest
#   make asan       the same tests in build-asan/ with ASan and UBSan
#   make fuzz       build the libFuzzer targets in build-fuzz/ (clang)
#   make bench      build and run the benchmarks
#
# PYTHON2=/path/to/python2.7 picks the interpreter; by default pyenv's 2.7.18,
# then python2.7 on PATH. PYTHON3=/path/to/python3 picks the Python 3 of the
# second module and of the tests; by default Debian's /usr/bin/python3.

PYENV_ROOT_DIR := $(shell pyenv root 2>/dev/null)
PYTHON2 ?= $(firstword $(wildcard $(PYENV_ROOT_DIR)/versions/2.7.18/bin/python2.7) \
                       $(shell command -v python2.7 2>/dev/null))
PYTHON3 ?= $(firstword $(wildcard /usr/bin/python3) $(shell command -v python3 2>/dev/null))
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
CTEST ?= ctest
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)

# The targets of the main job; the unit tests and fuzz replays are linked
# only by `make test`.
MAIN_TARGETS := clib_py clib_py3 rez_tool charconv_tool localize_rez

.PHONY: all build build-all test asan fuzz bench clean check-python smoke test-deps demo

all: build smoke

check-python:
	@if [ -z "$(PYTHON2)" ] || [ ! -x "$(PYTHON2)" ]; then \
	  echo "error: Python 2.7 not found. Install it (pyenv install 2.7.18) or run make PYTHON2=/path/to/python2.7" >&2; \
	  exit 1; fi

build/build.ninja build/Makefile: check-python
	$(CMAKE) -S . -B build $(GENERATOR) -DPYTHON2="$(PYTHON2)" -DPYTHON3="$(PYTHON3)"

build: check-python
	@[ -f build/CMakeCache.txt ] || $(CMAKE) -S . -B build $(GENERATOR) -DPYTHON2="$(PYTHON2)" -DPYTHON3="$(PYTHON3)"
	$(CMAKE) --build build -j $(JOBS) --target $(MAIN_TARGETS)

build-all: check-python
	@[ -f build/CMakeCache.txt ] || $(CMAKE) -S . -B build $(GENERATOR) -DPYTHON2="$(PYTHON2)" -DPYTHON3="$(PYTHON3)"
	$(CMAKE) --build build -j $(JOBS)

smoke: build
	PYTHONPATH=build $(PYTHON2) tools/smoke.py
	PYTHONPATH=build/py3 $(PYTHON3) tools/smoke.py

# The reference host in the foreground; CLIB_DEMO_PORT picks another port
# (see demo/server.py for its other settings).
demo: build
	PYTHONPATH=build $(PYTHON2) demo/server.py

# Test-only dependencies (python-dateutil for the calendar oracle), once.
test-deps:
	@tools/setup_test_deps.sh

test: test-deps build-all
	cd build && $(CTEST) --output-on-failure -j $(JOBS)

asan: check-python test-deps
	@[ -f build-asan/CMakeCache.txt ] || CC=gcc CXX=g++ $(CMAKE) -S . -B build-asan $(GENERATOR) \
	  -DPYTHON2="$(PYTHON2)" -DPYTHON3="$(PYTHON3)" -DCLIB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && $(CTEST) --output-on-failure -j $(JOBS)

fuzz: check-python
	@[ -f build-fuzz/CMakeCache.txt ] || CC=clang CXX=clang++ $(CMAKE) -S . -B build-fuzz $(GENERATOR) \
	  -DPYTHON2="$(PYTHON2)" -DPYTHON3="$(PYTHON3)" -DCLIB_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build build-fuzz -j $(JOBS)
	@echo "fuzz targets: build-fuzz/fuzz/ (run one with: tools/fuzz.sh NAME [SECONDS])"

bench: check-python
	@[ -f build-bench/CMakeCache.txt ] || $(CMAKE) -S . -B build-bench $(GENERATOR) \
	  -DPYTHON2="$(PYTHON2)" -DPYTHON3="$(PYTHON3)" -DCLIB_BENCH=ON -DCLIB_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build-bench -j $(JOBS)
	tools/run_bench.sh build-bench "$(PYTHON2)"

clean:
	rm -rf build build-asan build-fuzz build-bench
