#!/bin/bash
# Runs scripts/test-presets.sh (make test's loop) with stand-ins for cmake and
# ctest and checks that every preset is built and tested even after one
# failed, the one line per preset at the end, the exit status, and that JOBS
# reaches the builds and the tests.
#
#     check_test_presets.sh TEST_PRESETS_SH
set -u
presets=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fake=$work/bin
mkdir "$fake"

# cmake fails the build of the presets in $FAKE_BROKEN and the configure
# step of those in $FAKE_STALE unless it is given --fresh; ctest prints
# $FAKE/ctest-PRESET.out and ends with $FAKE/ctest-PRESET.status. Calls go
# to $LOG.
cat >"$fake/cmake" <<'TOOL'
#!/bin/bash
echo "cmake $*" >>"$LOG"
if [ "$1" = --preset ] && [ "${3:-}" != --fresh ]; then
  for p in $FAKE_STALE; do
    [ "$2" = "$p" ] && { echo "CMake Error: a stale cache"; exit 1; }
  done
fi
if [ "$1" = --build ]; then
  for p in $FAKE_BROKEN; do
    [ "$3" = "$p" ] && { echo "error: $p does not build"; exit 2; }
  done
fi
exit 0
TOOL
cat >"$fake/ctest" <<'TOOL'
#!/bin/bash
echo "ctest $*" >>"$LOG"
cat "$FAKE/ctest-$2.out"
exit "$(cat "$FAKE/ctest-$2.status")"
TOOL
chmod +x "$fake"/*

# ctest's closing lines: PASSED FAILED and the names of the skipped tests.
ctest_output() {
  local passed=$1 failed=$2
  shift 2
  local total=$((passed + failed + $#))
  echo "    Start 1: a.test"
  echo "1/$total Test #1: a.test ....   Passed    0.01 sec"
  echo
  echo "$(( (passed + $#) * 100 / total ))% tests passed, $failed tests failed out of $total"
  echo
  echo "Total Test time (real) =   1.00 sec"
  if [ $# -gt 0 ]; then
    echo
    echo "The following tests did not run:"
    local i=1 name
    for name in "$@"; do
      printf '\t%3d - %s (Skipped)\n' $i "$name"
      i=$((i + 1))
    done
  fi
  if [ "$failed" -gt 0 ]; then
    echo
    echo "The following tests FAILED:"
    printf '\t  9 - b.test (Failed)\n'
    echo "Errors while running CTest"
  fi
}

failed=0
# shellcheck source=expect_log.sh
. "$(dirname "$0")/expect_log.sh"
# case NAME JOBS BROKEN WANT_STATUS PRESET:OUTPUT:STATUS... -- PATTERN...
# OUTPUT is "P F SKIPPED..." for ctest_output, or "crash"; each PATTERN is
# "+regex" (must appear in the output and the calls) or "-regex" (must not).
case_() {
  local name=$1 jobs=$2 broken=$3 want=$4
  shift 4
  local list=() preset_case
  rm -rf "$work/run" && mkdir -p "$work/run/fake"
  while [ "$1" != -- ]; do
    preset_case=$1
    shift
    local p=${preset_case%%:*} rest=${preset_case#*:}
    list+=("$p")
    if [ "${rest%%:*}" = crash ]; then
      echo "Segmentation fault" >"$work/run/fake/ctest-$p.out"
    else
      # shellcheck disable=SC2086
      ctest_output ${rest%%:*} >"$work/run/fake/ctest-$p.out"
    fi
    echo "${rest##*:}" >"$work/run/fake/ctest-$p.status"
  done
  shift
  : >"$work/log"
  local status=0
  (cd "$work/run" && FAKE=$work/run/fake FAKE_BROKEN=$broken FAKE_STALE=${STALE:-} LOG=$work/log PATH="$fake:$PATH" \
    bash "$presets" "$jobs" "${list[@]}") >"$work/out" 2>&1 || status=$?
  cat "$work/out" >>"$work/log"
  expect_log "$name" "$status" "$want" "$work/log" "$@"
}

case_ "all pass" 4 "" 0 "sim:12 0 x.slow y.perf:0" "wiz:7 0:0" -- \
  "+^cmake --build --preset sim -j 4\$" "+^ctest --preset wiz -j 4 --timeout 300\$" \
  "+^== make test, per preset:\$" \
  "+^sim: built; 12 passed, 0 failed, 2 skipped\$" "+^wiz: built; 7 passed, 0 failed, 0 skipped\$"
case_ "a build and a test fail: the later presets still run" 3 "wiz" 1 \
  "sim:5 0:0" "wiz:1 0:0" "asan:8 1 z.skip:8" "tsan:9 0:0" -- \
  "+^cmake --build --preset tsan -j 3\$" "+^ctest --preset asan -j 3 " "+^ctest --preset tsan -j 3 " \
  "-^ctest --preset wiz" "+error: wiz does not build" \
  "+^sim: built; 5 passed, 0 failed, 0 skipped\$" "+^wiz: not built \(see build/wiz.log\), no test ran\$" \
  "+^asan: built; 8 passed, 1 failed, 1 skipped\$" "+^tsan: built; 9 passed, 0 failed, 0 skipped\$"
case_ "the first preset fails, the last passes" 2 "" 1 "sim:3 2:8" "tsan:4 0:0" -- \
  "+^sim: built; 3 passed, 2 failed, 0 skipped\$" "+^tsan: built; 4 passed, 0 failed, 0 skipped\$"
case_ "ctest dies before its summary" 2 "" 1 "sim:crash:139" "wiz:2 0:0" -- \
  "+^sim: built; ctest stopped before its summary \(exit status 139, see build/sim-test.log\)\$" \
  "+^wiz: built; 2 passed, 0 failed, 0 skipped\$"
case_ "ctest fails with no test failed" 2 "" 1 "sim:3 0:8" -- \
  "+^sim: built; 3 passed, 0 failed, 0 skipped \(ctest exit status 8\)\$"
STALE=wiz case_ "a stale cache is configured again from scratch" 2 "" 0 "sim:1 0:0" "wiz:2 0:0" -- \
  "+^cmake --preset wiz --fresh\$" "-^cmake --preset sim --fresh" "+^wiz: built; 2 passed, 0 failed, 0 skipped\$"
exit $failed
