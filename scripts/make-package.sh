#!/bin/sh
# make package: the zip to unpack at the root of the handheld's SD card,
# OUT_DIR/korvalen-VERSION.zip, and the same files unpacked beside it,
# OUT_DIR/game/. They are the menu entry game/korvalen.ini and the folder
# game/korvalen/: the launcher korvalen.gpe (stripped), its icon
# korvalen.png, readme.txt, license.txt and the folders isos/, exec/, conf/
# and save/, each with a readme.txt that keeps it from being dropped by
# copy tools that skip empty folders (the launcher never creates them).
# The emulator is not part of it.
#
#     scripts/make-package.sh WIZ_BUILD_DIR OUT_DIR
#
# VERSION is the one the build wrote (WIZ_BUILD_DIR/version/version.txt).
# The same sources give the same zip, byte for byte, wherever they lie: its
# entries come in name order, with fixed modes, without extra fields, and
# all with one time: SOURCE_DATE_EPOCH where it is set, otherwise the last
# commit's (which the build wrote beside the version), otherwise
# 1980-01-01 00:00:00, the earliest time a zip can hold. Zip keeps local
# times in even seconds: they are taken in UTC, and rounded down.
set -eu
if [ $# -ne 2 ]; then
    echo "usage: scripts/make-package.sh WIZ_BUILD_DIR OUT_DIR" >&2
    exit 2
fi
wiz=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd -P)
top=$(dirname "$here")
# The stripped program the wiz build makes for the card (target korvalen_gpe_card).
gpe=$wiz/launcher/card/korvalen.gpe
version_file=$wiz/version/version.txt
date_file=$wiz/version/source_date.txt
files=$here/package
# Options that zip would take from the environment.
unset ZIP ZIPOPT

fail() {
    echo "package: $*" >&2
    exit 1
}

[ -f "$gpe" ] || fail "$gpe is missing (build the wiz preset first)"
[ -f "$version_file" ] || fail "$version_file is missing (build the wiz preset first)"
# The handheld runs it as it stands: an ARM program that needs no libraries.
arm-linux-gnueabi-readelf -h "$gpe" | grep -q 'Machine:.*ARM' || fail "$gpe is not an ARM program"
if arm-linux-gnueabi-readelf -l "$gpe" | grep -q INTERP; then
    fail "$gpe is not linked statically"
fi
command -v zip >/dev/null 2>&1 || fail "zip is missing (bash scripts/setup.sh package installs it)"

version=$(cat "$version_file")
[ -n "$version" ] || fail "$version_file is empty"
# Nothing of it may escape the file name.
version=$(printf '%s' "$version" | LC_ALL=C tr -c 'A-Za-z0-9._+-' '-')
zip_name=korvalen-$version.zip

# The entries' time, in seconds since 1970 (UTC).
earliest=315532800    # 1980-01-01 00:00:00
latest=4354819199     # 2107-12-31 23:59:59
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    epoch=$SOURCE_DATE_EPOCH
    from="SOURCE_DATE_EPOCH"
else
    epoch=$(cat "$date_file" 2>/dev/null || true)
    from=$date_file
    [ -n "$epoch" ] || epoch=$earliest
fi
case $epoch in
    *[!0-9]*) fail "$from is not a whole number of seconds: $epoch" ;;
esac
# No leading zeros: the shell would read the number as octal.
epoch=$(printf '%s' "$epoch" | sed 's/^0*//')
epoch=${epoch:-0}
[ "$epoch" -ge "$earliest" ] || epoch=$earliest
[ "$epoch" -le "$latest" ] || fail "$from is after 2107, which a zip cannot hold: $epoch"
# A zip holds even seconds, and zip would round an odd one up.
epoch=$((epoch - epoch % 2))

# Everything is made in a folder of its own first, so that a failure leaves
# the previous package as it was.
mkdir -p "$out"
stage=$(mktemp -d "$out/.package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
trap 'exit 130' HUP INT TERM
cp -R "$files/." "$stage/"
card=$stage/game/korvalen
sed "s/@VERSION@/$version/" "$files/game/korvalen/readme.txt" >"$card/readme.txt"
cp "$top/LICENSE" "$card/license.txt"
cp "$gpe" "$card/korvalen.gpe"
cp "$top/assets/icon.png" "$card/korvalen.png"
find "$stage/game" -type d -exec chmod 755 {} +
find "$stage/game" -type f -exec chmod 644 {} +
chmod 755 "$card/korvalen.gpe"
find "$stage/game" -exec env TZ=UTC0 touch -d "@$epoch" {} +

# Entries in a fixed order, without the extra fields that carry the
# builder's user, group and file times.
(cd "$stage" && find game | LC_ALL=C sort | TZ=UTC0 zip -q -X "$zip_name" -@)

rm -rf "$out/game" "$out/korvalen" "$out/korvalen.tar.gz"
rm -f "$out"/korvalen-*.zip
mv "$stage/game" "$out/game"
mv "$stage/$zip_name" "$out/$zip_name"
echo "package: $out/$zip_name (unpack it at the root of the SD card, then add the emulator korvalen to game/korvalen/)"
echo "package: $out/game/ (the same, unpacked)"
