# Thin wrapper over the CMake presets. `make test` sets the machine up,
# builds every build and runs all their tests; `make run` starts the simulator.
# Each target first checks (as root: installs) the Debian packages it needs,
# through a profile of scripts/setup.sh: sim for plain make, run and shots,
# package for package, docs for docs, all for the rest.
JOBS ?= $(shell nproc)
TEST_PRESETS := sim wiz asan tsan

# (The build-PRESET rules are a pattern, which make never applies to a phony
# target, so they are not listed here.)
.PHONY: all setup setup-sim setup-package setup-docs test run fuzz package shots bench docs

# Plain make: the simulator alone, with only what it needs set up.
all: setup-sim
	@cmake --preset sim >/dev/null
	@cmake --build --preset sim -j $(JOBS) --target korvalen-sim

setup:
	@bash scripts/setup.sh all

setup-sim:
	@bash scripts/setup.sh sim

setup-package:
	@bash scripts/setup.sh package

setup-docs:
	@bash scripts/setup.sh docs

build-%: setup
	@cmake --preset $* >/dev/null
	@cmake --build --preset $* -j $(JOBS)

# Every preset, even after one failed; then one line per preset.
test: setup
	@bash scripts/test-presets.sh $(JOBS) $(TEST_PRESETS)

# The benchmarks: the desktop's Google Benchmark programs and the ARM926's
# instruction counts (qemu-arm with the counting plugin), and the board's
# speed (a busy loop on the board beside plain qemu-arm), each figure printed
# beside its floor or goal. Logs and raw results go to build/bench/.
bench: setup
	@echo "bench: building (logs: build/sim-bench.log, build/wiz-bench.log)"
	@cmake --preset sim >/dev/null
	@cmake --build --preset sim -j $(JOBS) --target redraw_bench redraw_handheld_bench sound_bench region_bench insn_marks \
	  access_floor \
	  >build/sim-bench.log 2>&1 || { tail -50 build/sim-bench.log; exit 1; }
	@cmake --preset wiz >/dev/null
	@cmake --build --preset wiz -j $(JOBS) --target arm_counts busy_loop korvalen_host_tools >build/wiz-bench.log 2>&1 || { tail -50 build/wiz-bench.log; exit 1; }
	@python3 bench/report.py build/sim build/wiz build/bench

# The simulator in a window on a fresh copy of the demo card (build/run/card);
# without a display, the demo script headless, with its shots in build/run/.
run: setup-sim
	@cmake --preset sim >/dev/null
	@echo "run: building korvalen-sim (log: build/sim-run.log)"
	@cmake --build --preset sim -j $(JOBS) --target korvalen-sim >build/sim-run.log 2>&1 || { tail -50 build/sim-run.log; exit 1; }
	@sh simulator/make-run.sh build/sim build/run

# The README's pictures in docs/, made by the simulator from the demo card.
shots: setup-sim
	@cmake --preset sim >/dev/null
	@echo "shots: building korvalen-sim (log: build/sim-shots.log)"
	@cmake --build --preset sim -j $(JOBS) --target korvalen-sim >build/sim-shots.log 2>&1 || { tail -50 build/sim-shots.log; exit 1; }
	@sh simulator/make-shots.sh build/sim build/shots docs

# The API reference of include/korvalen/ (Doxygen, from the headers'
# comments; a warning fails it) in build/sim/reference/html/, and
# korvalen-sim's manual page in build/sim/man/. cmake --install puts them
# under share/doc/korvalen/html/ and share/man/man1/.
docs: setup-docs
	@cmake --preset sim >/dev/null
	@echo "docs: building the reference and the manual page (log: build/sim-docs.log)"
	@cmake --build --preset sim -j $(JOBS) --target korvalen_docs >build/sim-docs.log 2>&1 || { tail -50 build/sim-docs.log; exit 1; }
	@echo "docs: build/sim/reference/html/index.html, build/sim/man/korvalen-sim.1"

# The SD-card package build/package/korvalen-VERSION.zip, and the same
# files unpacked beside it, build/package/game/. The same sources give the
# same bytes (see scripts/make-package.sh).
package: setup-package
	@cmake --preset wiz >/dev/null
	@echo "package: building korvalen.gpe (log: build/wiz-package.log)"
	@cmake --build --preset wiz -j $(JOBS) --target korvalen_gpe_card >build/wiz-package.log 2>&1 || { tail -50 build/wiz-package.log; exit 1; }
	@sh scripts/make-package.sh build/wiz build/package

# Every fuzz target for FUZZ_SECONDS, seeded from its committed corpus; new
# inputs it finds go to build/fuzz/corpus/NAME, not into the repository, and
# so do the inputs that fail (build/fuzz/artifacts/, every run's default).
FUZZ_SECONDS ?= 60
fuzz: setup
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target fuzz_targets
	@set -e; for source in tests/fuzz/*_fuzz.cpp; do \
	  name=$$(basename $$source _fuzz.cpp); \
	  mkdir -p build/fuzz/corpus/$$name; \
	  echo "== fuzz $$name ($(FUZZ_SECONDS) s)"; \
	  build/fuzz/tests/fuzz/$${name}_fuzz -max_total_time=$(FUZZ_SECONDS) -close_fd_mask=3 \
	    build/fuzz/corpus/$$name tests/fuzz/corpus/$$name; \
	done
