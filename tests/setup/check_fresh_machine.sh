#!/bin/bash
# scripts/fresh-machine.sh's choices that need no root: the mirror it takes
# from apt sources of either form, and the folders it refuses to clean.
#
#     check_fresh_machine.sh FRESH_MACHINE_SH
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# mirror NAME WANT: the mirror --show-mirror prints for the sources under
# $work/etc ("" for none: then it must fail and say so).
mirror() {
  local got status=0
  got=$(FRESH_MACHINE_APT_ETC=$work/etc bash "$script" --show-mirror 2>"$work/err") || status=$?
  if [ -n "$2" ] && { [ $status -ne 0 ] || [ "$got" != "$2" ]; }; then
    echo "$1: got '$got' (status $status), not '$2'"
    cat "$work/err"
    failed=1
  elif [ -z "$2" ] && { [ $status -eq 0 ] || ! grep -q "no apt source" "$work/err"; }; then
    echo "$1: got '$got' (status $status), not a failure"
    failed=1
  else
    echo "ok: $1"
  fi
  rm -rf "$work/etc"
}

mkdir -p "$work/etc/sources.list.d"
cat >"$work/etc/sources.list" <<'LIST'
# deb http://commented.example/debian bookworm main
deb-src http://source.example/debian bookworm main
deb http://updates.example/debian bookworm-updates main
deb [arch=amd64 signed-by=/usr/share/keyrings/x.gpg] http://options.example/debian bookworm contrib main
LIST
mirror "one-line sources: options, other suites and deb-src passed over" "http://options.example/debian"

mkdir -p "$work/etc/sources.list.d"
cat >"$work/etc/sources.list.d/debian.sources" <<'DEB822'
Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://source.example/debian
Suites: bookworm
Components: main

Types: deb
# http://snapshot.example/archive/debian/20250520T000000Z
URIs: http://first.example/debian http://second.example/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
DEB822
mirror "deb822 sources: disabled and deb-src passed over, the first URI" "http://first.example/debian"

mkdir -p "$work/etc/sources.list.d"
printf 'deb http://trixie.example/debian trixie main\n' >"$work/etc/sources.list"
printf 'Types: deb\nURIs: cdrom:[Debian]/\nSuites: bookworm\nComponents: main\n' \
  >"$work/etc/sources.list.d/cd.sources"
mirror "no source for bookworm over the network" ""

# --clean removes only a folder of its own.
mkdir -p "$work/theirs" "$work/ours/root"
echo keep >"$work/theirs/file"
touch "$work/ours/.korvalen-fresh-machine"
if bash "$script" --clean --dir "$work/theirs" 2>/dev/null || [ ! -e "$work/theirs/file" ]; then
  echo "clean: removed a folder that is not a fresh machine's"
  failed=1
else
  echo "ok: clean leaves a folder that is not its own"
fi
if bash "$script" --mirror http://x.example/debian --clean --dir "$work/ours" >/dev/null && [ ! -e "$work/ours" ]; then
  echo "ok: clean removes its own folder"
else
  echo "clean: its own folder is still there"
  failed=1
fi
exit $failed
