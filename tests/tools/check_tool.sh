#!/bin/bash
# Runs a command-line tool on one case and compares what it printed, byte for
# byte, and its exit status with the case's expectations.
#
#   check_tool.sh CASE_DIR COMMAND...
#
# CASE_DIR/args holds the tool's arguments, one per line (absent or empty: no
# arguments); CASE_DIR/stdout and CASE_DIR/stderr what it must print (absent:
# nothing); CASE_DIR/status its exit status (absent: 0).
set -u
case_dir=$1
shift

args=()
if [ -f "$case_dir/args" ]; then
  mapfile -t args <"$case_dir/args"
fi
expected_status=0
if [ -f "$case_dir/status" ]; then
  expected_status=$(cat "$case_dir/status")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$@" "${args[@]}" >"$work/stdout" 2>"$work/stderr"
status=$?

failed=0
for stream in stdout stderr; do
  expected="$work/expected.$stream"
  if [ -f "$case_dir/$stream" ]; then cp "$case_dir/$stream" "$expected"; else : >"$expected"; fi
  if ! cmp -s "$expected" "$work/$stream"; then
    echo "$stream differs (expected, then got):"
    diff "$expected" "$work/$stream" | cat -A
    failed=1
  fi
done
if [ "$status" != "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  failed=1
fi
exit $failed
