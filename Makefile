# make run   — install what is missing, build, start the local stand-in and the app
# make test  — install what is missing, build, run every test
# make bench — build and run the benchmarks

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Builds made here talk to the local stand-in.
ZF_PRESET ?= local
ifeq ($(CI),true)
  CMAKE_FLAGS += -DZF_WERROR=ON
endif

# A production-preset build of the executable alone, for the test that such a
# build carries no automation.
PRODUCTION_BUILD_DIR ?= $(BUILD_DIR)-production

.PHONY: all bootstrap npm-packages configure build build-production run test test-native test-frontend bench clean

all: build

bootstrap:
	@scripts/bootstrap

# The page is built with the npm packages of the lock file: installed here
# when there are none yet (`make run` and `make test` also renew stale ones).
npm-packages:
	@scripts/bootstrap --npm-if-missing

configure: npm-packages
	@cmake -S . -B $(BUILD_DIR) -DZF_PRESET=$(ZF_PRESET) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory

build-production: npm-packages
	@cmake -S . -B $(PRODUCTION_BUILD_DIR) -DZF_PRESET=production -DZF_BUILD_TESTS=OFF -DZF_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(PRODUCTION_BUILD_DIR) -j $(JOBS) --target zolva-fenik -- --no-print-directory

run: bootstrap build
	@scripts/run

test: bootstrap build build-production
	@$(MAKE) --no-print-directory test-native test-frontend

test-native:
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The tests of the real application (tests/app) drive the executable just built.
test-frontend:
	@if [ -f package.json ]; then \
	  FENIK_APP=$(abspath $(BUILD_DIR))/zolva-fenik FENIK_PRODUCTION_APP=$(abspath $(PRODUCTION_BUILD_DIR))/zolva-fenik \
	  npm test --silent; fi

bench: bootstrap build
	@scripts/bench

clean:
	@rm -rf $(BUILD_DIR) $(PRODUCTION_BUILD_DIR)
