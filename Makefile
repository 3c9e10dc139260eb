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

.PHONY: all bootstrap configure build run test test-native test-frontend bench clean

all: build

bootstrap:
	@scripts/bootstrap

configure:
	@cmake -S . -B $(BUILD_DIR) -DZF_PRESET=$(ZF_PRESET) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory

run: bootstrap build
	@scripts/run

test: bootstrap build
	@$(MAKE) --no-print-directory test-native test-frontend

test-native:
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-frontend:
	@if [ -f package.json ]; then npm test --silent; fi

bench: bootstrap build
	@scripts/bench

clean:
	@rm -rf $(BUILD_DIR)
