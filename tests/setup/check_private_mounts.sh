#!/bin/bash
# tests/support/in_private_mounts.sh and enter_private_mount_namespace(), here
# and where / is not a mount point: a chroot into a plain folder whose mount
# is shared with the namespace around it, so that a mount made on the wrong
# mount would show there. In each place the namespace must have / as a
# private mount point with nothing shared, and what is mounted in it must not
# be seen outside; in the chroot the full-card save tests (the C++ helper)
# must pass, not skip.
#
#     check_private_mounts.sh IN_PRIVATE_MOUNTS_SH LAUNCHER_TESTS
#
# Runs as root (mounts); elsewhere it skips with status 77.
set -u
helper=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
launcher_tests=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
[ "$(id -u)" -eq 0 ] || { echo "check_private_mounts.sh: skipped: needs root (mounts)"; exit 77; }

if [ "${3:-}" != --outer ]; then
  work=$(mktemp -d /tmp/korvalen-private-mounts-XXXXXX)
  trap 'rm -rf --one-file-system "$work"' EXIT
  # The outer namespace (private itself, so nothing here reaches the machine).
  bash "$helper" /bin/bash "$0" "$1" "$2" --outer "$work"
  exit $?
fi
work=$4
failed=0

# What the namespace's own command checks and leaves: / a mount point, no
# mount shared or a slave, and a tmpfs on FOLDER.
inside='
  awk '\''$5 == "/" { root = 1 } / (shared|master):/ { shared = shared " " $5 }
       END { if (!root) print "/ is not a mount point"; if (shared != "") print "shared or a slave:" shared
             exit !(root && shared == "") }'\'' /proc/self/mountinfo >&2 &&
    mount -t tmpfs korvalen-check "$1"
'

# check NAME FOLDER COMMAND...: runs COMMAND (the helper, here or in the
# chroot) with the checks above on FOLDER (as COMMAND sees it); this
# namespace, whose mounts the chroot's shares, must see no new mount.
check() {
  local name=$1 folder=$2 before after status=0
  shift 2
  before=$(wc -l </proc/self/mountinfo)
  "$@" /bin/sh -c "$inside" - "$folder" 2>"$work/err" || status=$?
  after=$(wc -l </proc/self/mountinfo)
  if [ $status -ne 0 ]; then
    echo "$name: the namespace's checks failed (status $status):"
    sed 's/^/    /' "$work/err"
    failed=1
  elif [ "$before" != "$after" ] || grep -q korvalen-check /proc/self/mountinfo; then
    echo "$name: a mount made in the namespace is seen outside it ($before mounts before, $after after)"
    failed=1
  else
    echo "ok: $name"
  fi
}

mkdir "$work/here"
check "here" "$work/here" bash "$helper"

# A root of its own: a plain folder in a shared tmpfs, the machine's /usr
# and /etc and the rest bound in, so / is not a mount point in there.
mount -t tmpfs -o mode=755 korvalen-outer "$work" && mount --make-shared "$work"
root=$work/root
mkdir -p "$root"/{usr,etc,proc,dev,tmp/inside,helper} "$root$(dirname "$launcher_tests")"
chmod 1777 "$root/tmp"
for top in bin sbin lib lib32 lib64 libx32; do
  if [ -L "/$top" ]; then
    cp -P "/$top" "$root/$top"
  elif [ -d "/$top" ]; then
    mkdir "$root/$top" && mount --rbind "/$top" "$root/$top"
  fi
done
mount --rbind /usr "$root/usr"
mount --rbind /etc "$root/etc"
mount --rbind /dev "$root/dev"
mount -t proc korvalen-proc "$root/proc"
cp "$helper" "$root/helper/in_private_mounts.sh"
mount --bind "$(dirname "$launcher_tests")" "$root$(dirname "$launcher_tests")"

check "in a chroot, / not a mount point, its mount shared" /tmp/inside \
  chroot "$root" /bin/bash /helper/in_private_mounts.sh

# The C++ helper in the same chroot: the full-card saves run and pass.
before=$(wc -l </proc/self/mountinfo)
status=0
chroot "$root" "$launcher_tests" --gtest_filter='ConfigSave.AFullCard*' >"$work/out" 2>&1 || status=$?
after=$(wc -l </proc/self/mountinfo)
if [ $status -ne 0 ] || ! grep -q '^\[  PASSED  \] 2 tests' "$work/out" || grep -q '^\[  SKIPPED' "$work/out"; then
  echo "in a chroot: the full-card saves did not both pass (status $status):"
  sed 's/^/    /' "$work/out"
  failed=1
elif [ "$before" != "$after" ]; then
  echo "in a chroot: the full-card saves left a mount outside their namespace"
  failed=1
else
  echo "ok: in a chroot, the full-card saves pass"
fi
exit $failed
