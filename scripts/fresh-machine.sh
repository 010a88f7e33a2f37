#!/usr/bin/env bash
# The README's promise on a fresh machine: a minimal Debian 12 root with
# nothing but make installed and the repository copied in (without build/),
# and there the README's two commands, make run (no display: the demo plays
# headless) and make test. The root is a plain folder entered in a private
# mount and process namespace with a fresh /dev, so / is not a mount point
# in there, as in a chroot or many containers.
#
#     scripts/fresh-machine.sh [--dir DIR] [--jobs N] [--mirror URL]
#     scripts/fresh-machine.sh --clean [--dir DIR]
#     scripts/fresh-machine.sh --show-mirror
#     scripts/fresh-machine.sh --help
#
#   --dir DIR      where the machine is kept (default build/fresh-machine):
#                    base/   the bootstrapped root, made once, reused by later
#                            runs (saves the bootstrap, a few minutes)
#                    debs/   apt's downloaded packages, reused (saves the
#                            downloads; every run still installs them anew)
#                    root/   this run's machine: a fresh copy of base/ each
#                            run, left for a look afterwards (the copy of the
#                            repository is root/root/korvalen, its logs in
#                            build/ there)
#                    log     the whole run's output
#   --jobs N       make test JOBS=N in there (default: the processor count)
#   --mirror URL   the Debian mirror (default: the first of this machine's
#                  apt sources that carries bookworm main)
#   --clean        removes DIR, and nothing else
#   --show-mirror  prints the mirror it would use, and nothing else
#
# Runs as root: debootstrap (brought by scripts/setup.sh fresh), device nodes,
# mounts. The commands' network is the machine's; nothing else of it is seen
# in there. Exit status: 0 when make run and make test both passed.
set -euo pipefail

suite=bookworm
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=$repo/build/fresh-machine
jobs=$(nproc)
mirror=
action=run

usage() {
  sed -n 's/^#     \(scripts\/.*\)/usage: \1/p' "$0" >&2
  exit 2
}
help() {
  sed -n '2,/^set -euo pipefail$/{/^set /d; s/^# \{0,1\}//; p}' "$0"
  exit 0
}
die() {
  echo "fresh-machine: $*" >&2
  exit 1
}

while [ $# -gt 0 ]; do
  case $1 in
    --dir | --jobs | --mirror)
      [ $# -ge 2 ] && [ -n "$2" ] || usage
      case $1 in
        --dir) dir=$2 ;;
        --jobs) jobs=$2 ;;
        --mirror) mirror=$2 ;;
      esac
      shift 2
      ;;
    --clean) action=clean; shift ;;
    --show-mirror) action=show-mirror; shift ;;
    -h | --help) help ;;
    *) usage ;;
  esac
done
case $jobs in '' | *[!0-9]* | 0) usage ;; esac

# The first apt source of this machine for SUITE's main component, in the
# one-line form ("deb [options] URI SUITE COMPONENT...") or the deb822 form
# (paragraphs of Types, URIs, Suites, Components, perhaps Enabled: no).
apt_etc=${FRESH_MACHINE_APT_ETC:-/etc/apt}
apt_mirror() {
  local lists=() sources=() f
  for f in "$apt_etc/sources.list" "$apt_etc"/sources.list.d/*.list; do
    [ -f "$f" ] && lists+=("$f")
  done
  for f in "$apt_etc"/sources.list.d/*.sources; do
    [ -f "$f" ] && sources+=("$f")
  done
  {
    [ ${#lists[@]} -eq 0 ] || awk -v suite="$suite" '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) != suite) next
        for (j = i + 2; j <= NF; j++) if ($j == "main") print $i
      }' "${lists[@]}"
    [ ${#sources[@]} -eq 0 ] || awk -v suite="$suite" '
      function has(list, word,    n, a, k) {
        n = split(list, a, /[ \t]+/)
        for (k = 1; k <= n; k++) if (a[k] == word) return 1
        return 0
      }
      function paragraph() {
        if (has(v["types"], "deb") && has(v["suites"], suite) && has(v["components"], "main") &&
            tolower(v["enabled"]) != "no") {
          split(v["uris"], u, /[ \t]+/)
          print u[1]
        }
        delete v
        key = ""
      }
      /^[ \t]*$/ { paragraph(); next }
      /^#/ { next }
      /^[ \t]/ { if (key != "") v[key] = v[key] " " $0; next }
      {
        key = tolower(substr($0, 1, index($0, ":") - 1))
        value = substr($0, index($0, ":") + 1)
        sub(/^[ \t]+/, "", value)
        v[key] = value
      }
      END { paragraph() }' "${sources[@]}"
  } | sed 's/^[ \t]*//' | grep -E '^(https?|file)://' | head -n 1
}

if [ -z "$mirror" ]; then
  mirror=$(apt_mirror) || true
  [ -n "$mirror" ] || [ "$action" = clean ] ||
    die "no apt source of this machine carries $suite main (in $apt_etc); name a mirror with --mirror URL"
fi
if [ "$action" = show-mirror ]; then
  echo "$mirror"
  exit 0
fi

# The folder is ours only with our mark in it: a folder named by mistake is
# neither filled nor removed.
mark=.korvalen-fresh-machine
if [ -e "$dir" ]; then
  dir=$(cd "$dir" && pwd)
  [ -e "$dir/$mark" ] || [ -z "$(ls -A "$dir")" ] ||
    die "$dir is not empty and not a fresh machine's folder; name a new or empty one"
fi
if [ "$action" = clean ]; then
  [ -e "$dir" ] || { echo "fresh-machine: nothing to clean at $dir"; exit 0; }
  [ "$(id -u)" -eq 0 ] || [ ! -e "$dir/base" ] || die "the root's files are root's: clean it as root"
  # Nothing is mounted in there outside a run; --one-file-system makes sure
  # a mount left by something else is never followed.
  rm -rf --one-file-system "$dir"
  echo "fresh-machine: removed $dir"
  exit 0
fi

[ "$(id -u)" -eq 0 ] || die "run it as root: it bootstraps a root, makes device nodes and mounts"
case $dir in /) die "the machine cannot live at /" ;; esac
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
touch "$dir/$mark"
exec > >(tee "$dir/log") 2>&1

bash "$repo/scripts/setup.sh" fresh
base=$dir/base
root=$dir/root
debs=$dir/debs
started=$(date +%s)

# The bootstrapped root, made again only when the suite or the mirror changed.
stamp="$suite minbase $mirror"
if [ ! -d "$base" ] || [ "$(cat "$dir/base.stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf --one-file-system "$base" "$base.partial" "$dir/base.stamp"
  echo "fresh-machine: bootstrapping Debian $suite from $mirror into $base (reused by later runs)"
  if ! debootstrap --variant=minbase "$suite" "$base.partial" "$mirror" >"$dir/debootstrap.log" 2>&1; then
    tail -20 "$dir/debootstrap.log"
    die "debootstrap failed (log: $dir/debootstrap.log)"
  fi
  mv "$base.partial" "$base"
  echo "$stamp" >"$dir/base.stamp"
else
  echo "fresh-machine: reusing the bootstrapped root $base ($stamp)"
fi

echo "fresh-machine: a fresh copy of it at $root"
rm -rf --one-file-system "$root"
cp -a "$base" "$root"
# The machine's name servers, for apt (never through a link that may point
# out of the root).
rm -f "$root/etc/resolv.conf"
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# The loopback's names, which every installed Debian machine has in
# /etc/hosts (the installer writes it) and debootstrap leaves out: without
# them "localhost" names nothing (gdb's "target remote :PORT" uses it).
[ -e "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
mkdir -p "$debs/partial"

# The repository as it stands here, without build/ (nor the machine's folder,
# where that lies inside it). A worktree's .git only points elsewhere, so the
# copy gets a clone's history in its place.
excludes=(--exclude=./build --exclude=./.git)
case $dir/ in "$repo"/*) excludes+=("--exclude=./${dir#"$repo"/}") ;; esac
copy=$root/root/korvalen
mkdir -p "$copy"
tar -C "$repo" -c "${excludes[@]}" . | tar -C "$copy" -x --no-same-owner
if [ -d "$repo/.git" ]; then
  cp -a "$repo/.git" "$copy/.git"
elif [ -e "$repo/.git" ] && command -v git >/dev/null; then
  clone=$(mktemp -d "$dir/clone.XXXXXX")
  git clone -q --no-checkout "$repo" "$clone/repo"
  mv "$clone/repo/.git" "$copy/.git"
  rm -rf "$clone"
  git -C "$copy" reset -q
fi

# Inside: apt's packages, only make, then the README's two commands, each
# timed, their statuses in /root/fresh-machine.results.
cat >"$root/root/fresh-machine-inside.sh" <<'INSIDE'
set -u
jobs=$1
cd /root/korvalen
export DEBIAN_FRONTEND=noninteractive
: >/root/fresh-machine.results
step() {
  local name=$1 start status
  shift
  echo "== fresh machine: $name"
  start=$(date +%s)
  "$@"
  status=$?
  echo "$name|$status|$(($(date +%s) - start))" >>/root/fresh-machine.results
  return $status
}
step "apt-get install make" sh -c 'apt-get update -q && apt-get install -y -q --no-install-recommends make' || exit 1
step "make run" make run
step "make test" bash -c 'make test JOBS="$1" 2>&1 | tee /root/make-test.log; exit "${PIPESTATUS[0]}"' - "$jobs"
INSIDE

# The namespace's set-up, run in it: a fresh /dev on a tmpfs with what
# Debian's tools need (never a real disk or memory device), /dev/shm,
# /dev/pts, a /proc of its own process namespace, /run, apt's kept
# downloads; then the root.
enter='
set -eu
root=$1 debs=$2 jobs=$3
mount -t tmpfs -o mode=755,size=16m,nosuid fresh-dev "$root/dev"
mknod -m 666 "$root/dev/null" c 1 3
mknod -m 666 "$root/dev/zero" c 1 5
mknod -m 666 "$root/dev/full" c 1 7
mknod -m 666 "$root/dev/random" c 1 8
mknod -m 666 "$root/dev/urandom" c 1 9
mknod -m 666 "$root/dev/tty" c 5 0
mkdir "$root/dev/shm" "$root/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev fresh-shm "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 fresh-pts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount -t proc fresh-proc "$root/proc"
mount -t tmpfs -o mode=755,nosuid,nodev fresh-run "$root/run"
mount --bind "$debs" "$root/var/cache/apt/archives"
exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  ${http_proxy:+http_proxy=$http_proxy} ${https_proxy:+https_proxy=$https_proxy} ${no_proxy:+no_proxy=$no_proxy} \
  /bin/bash /root/fresh-machine-inside.sh "$jobs"
'
echo "fresh-machine: entering $root (make test JOBS=$jobs)"
status=0
unshare --mount --propagation private --pid --fork --kill-child \
  /bin/bash -c "$enter" fresh-machine "$root" "$debs" "$jobs" </dev/null &
namespace=$!
# unshare itself ignores an interrupt: ending the namespace's first process
# ends everything in it, mounts and all.
trap 'kill -KILL $(cat /proc/$namespace/task/$namespace/children 2>/dev/null) 2>/dev/null
      echo "fresh-machine: stopped" >&2; exit 130' INT TERM
wait $namespace || status=$?
trap - INT TERM

# The verdict.
minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
echo
echo "== fresh machine: Debian $suite from $mirror, in $root ($(minutes $(($(date +%s) - started))) in all)"
verdict=0
for name in "apt-get install make" "make run" "make test"; do
  line=$(grep -F "$name|" "$root/root/fresh-machine.results" 2>/dev/null | tail -n 1) || true
  if [ -z "$line" ]; then
    echo "$name: did not run"
    verdict=1
    continue
  fi
  code=$(echo "$line" | cut -d'|' -f2)
  took=$(echo "$line" | cut -d'|' -f3)
  if [ "$code" -eq 0 ]; then
    echo "$name: passed ($(minutes "$took"))"
  else
    echo "$name: FAILED, exit status $code ($(minutes "$took"))"
    verdict=1
  fi
done
reported=$(sed -n '/^== make test, per preset:$/,$p' "$root/root/make-test.log" 2>/dev/null |
  grep -E '^[A-Za-z0-9_-]+: (built|not built)') || true
if [ -n "$reported" ]; then
  echo "make test reported:"
  echo "$reported" | sed 's/^/  /'
else
  echo "make test reported no preset"
  verdict=1
fi
[ "$status" -eq 0 ] || [ "$verdict" -ne 0 ] || verdict=1
exit $verdict
