#!/usr/bin/env bash
# make test: builds each preset and runs all its tests, every preset even
# when an earlier one failed, then prints one line per preset: whether it was
# built and how many of its tests passed, failed and skipped. The build's
# output goes to build/PRESET.log (its last lines are shown when it fails),
# the tests' to the screen and build/PRESET-test.log.
#
#     scripts/test-presets.sh JOBS PRESET...
#
# Exit status: 0 when every preset was built and none of its tests failed.
set -uo pipefail
jobs=$1
shift
mkdir -p build

# The counts of one preset's ctest output: "PASSED FAILED SKIPPED", or
# nothing when ctest did not get as far as its closing line. A skipped test
# counts among ctest's passed ones and is listed under "did not run".
counts() {
  awk '
    / tests passed, [0-9]+ tests? failed out of [0-9]+/ { failed = $4; total = $NF; closed = 1 }
    /^No tests were found/ { closed = 1 }
    /^The following tests did not run:/ { listing = 1; next }
    listing && /^[ \t]+[0-9]+ - / { skipped++; next }
    { listing = 0 }
    END { if (closed) printf "%d %d %d\n", total - failed - skipped, failed, skipped }
  ' "$1"
}

summary=()
failed=0
for p in "$@"; do
  echo "== $p: build"
  log=build/$p.log
  # A cache left by an older tree (a toolchain file since renamed, say)
  # can fail the configure step: then once more from a fresh cache.
  if ! cmake --preset "$p" >"$log" 2>&1; then
    echo "== $p: configuring again from a fresh cache"
    cmake --preset "$p" --fresh >>"$log" 2>&1 || true
  fi
  if ! cmake --build --preset "$p" -j "$jobs" >>"$log" 2>&1; then
    tail -50 "$log"
    summary+=("$p: not built (see $log), no test ran")
    failed=1
    continue
  fi
  echo "== $p: test"
  test_log=build/$p-test.log
  ctest --preset "$p" -j "$jobs" --timeout 300 2>&1 | tee "$test_log"
  status=${PIPESTATUS[0]}
  read -r passed failures skipped <<<"$(counts "$test_log")"
  if [ -z "${passed:-}" ]; then
    summary+=("$p: built; ctest stopped before its summary (exit status $status, see $test_log)")
    failed=1
    continue
  fi
  line="$p: built; $passed passed, $failures failed, $skipped skipped"
  if [ "$status" -ne 0 ] || [ "$failures" -ne 0 ]; then
    # A non-zero status with nothing failed would be ctest's own error.
    [ "$failures" -ne 0 ] || line="$line (ctest exit status $status)"
    failed=1
  fi
  summary+=("$line")
done

echo "== make test, per preset:"
printf '%s\n' "${summary[@]}"
exit $failed
