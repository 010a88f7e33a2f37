# Thin wrapper over the CMake presets. `make test` sets the machine up,
# builds every build and runs all their tests; `make run` starts the simulator.
JOBS ?= $(shell nproc)
TEST_PRESETS := sim wiz asan tsan

.PHONY: all setup test run fuzz package shots $(addprefix build-,$(TEST_PRESETS) fuzz)

all: build-sim

setup:
	@bash scripts/setup.sh

build-%: setup
	@cmake --preset $* >/dev/null
	@cmake --build --preset $* -j $(JOBS)

test: setup
	@set -e; for p in $(TEST_PRESETS); do \
	  echo "== $$p: build"; \
	  cmake --preset $$p >/dev/null; \
	  cmake --build --preset $$p -j $(JOBS) >build/$$p.log 2>&1 || { tail -50 build/$$p.log; exit 1; }; \
	  echo "== $$p: test"; \
	  ctest --preset $$p -j $(JOBS) --timeout 300; \
	done

run: build-sim
	@build/sim/tools/pollux_set --trace 'lcd_timings=397,1,37,277,341,0,17,337;dpc_clkdiv0=9'
