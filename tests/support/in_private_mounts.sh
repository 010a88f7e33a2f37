#!/bin/bash
# Runs COMMAND in a mount namespace of its own whose mounts are all private,
# so that nothing mounted there reaches any other namespace, and all of it
# goes away with the namespace.
#
#     in_private_mounts.sh COMMAND [ARG...]
#
# Where / is a mount point, its whole tree is made private. Where it is not
# (a chroot, some containers), the mount that holds the root cannot be named,
# so it cannot be made private, and whatever is mounted on it would reach the
# namespaces that share it. Then the root is bound onto another mount point
# made private first (so the bind reaches no one), the bind is made private
# and becomes the root; the command starts in the same folder.
#
# Exit status: COMMAND's; 77, with the reason on standard error, where no
# such namespace can be made here.
set -euo pipefail
skip() {
  echo "in_private_mounts.sh: no private mount namespace here: $*" >&2
  exit 77
}

case ${1:-} in
  --inside) shift ;;
  --rooted)
    # In the bind: the root is a mount point now.
    shift
    cd "$1"
    shift
    mount --make-rprivate / || skip "the bound root cannot be made private"
    exec "$@"
    ;;
  "")
    echo "usage: in_private_mounts.sh COMMAND [ARG...]" >&2
    exit 2
    ;;
  *)
    command -v unshare >/dev/null || { echo "in_private_mounts.sh: no unshare (util-linux) here" >&2; exit 1; }
    if ! why=$(unshare --mount --propagation unchanged true 2>&1); then
      skip "${why:-unshare --mount failed}"
    fi
    exec unshare --mount --propagation unchanged /bin/bash "$0" --inside "$@"
    ;;
esac

if mount --make-rprivate / 2>/dev/null; then
  exec "$@"
fi
[ -r /proc/self/mountinfo ] || skip "/ is not a mount point, and /proc is not mounted to find another"
# A folder that is a mount point; its mount point field has no escaped
# characters (a space, a tab), so it reads as it stands.
base=
while read -r _ _ _ _ point _; do
  if [ "$point" != / ] && [ "${point#*\\}" = "$point" ] && [ -d "$point" ] && [ ! -L "$point" ]; then
    base=$point
    break
  fi
done </proc/self/mountinfo
[ -n "$base" ] || skip "/ is not a mount point, and no folder below it is one to bind it on"
folder=$(pwd -P)
mount --make-private "$base" || skip "$base cannot be made private"
mount --rbind / "$base" || skip "the root cannot be bound onto $base"
exec chroot "$base" /bin/bash "$0" --rooted "$folder" "$@"
