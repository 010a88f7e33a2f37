#!/bin/bash
# The handheld tool must be a static 32-bit ARM EABI executable: no program
# interpreter, no shared libraries, nothing of glibc.
set -u
binary=$1
header=$(readelf -h "$binary") || exit 1
program=$(readelf -lW "$binary") || exit 1
dynamic=$(readelf -dW "$binary") || exit 1
failed=0
check() {
  if ! grep -qE "$2" <<<"$1"; then echo "missing: $2"; failed=1; fi
}
check "$header" 'Class:[[:space:]]+ELF32'
check "$header" 'Machine:[[:space:]]+ARM'
check "$header" 'Flags:.*Version5 EABI'
check "$header" 'Type:[[:space:]]+EXEC'
if grep -q INTERP <<<"$program"; then echo "has a program interpreter"; failed=1; fi
if grep -q NEEDED <<<"$dynamic"; then echo "needs shared libraries"; failed=1; fi
if grep -qa 'GLIBC_' "$binary"; then echo "contains glibc symbols"; failed=1; fi
file "$binary" 2>/dev/null
exit $failed
