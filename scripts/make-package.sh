#!/bin/sh
# make package: the zip to unpack onto the handheld's SD card,
# OUT_DIR/korvalen-VERSION.zip, and the same folder unpacked beside it,
# OUT_DIR/korvalen/. The folder holds the launcher korvalen.gpe (stripped),
# readme.txt, the menu entry korvalen.ini with its icon korvalen.png, and
# the folders isos/, exec/, conf/ and save/, each with a readme.txt that
# keeps it from being dropped by copy tools that skip empty folders (the
# launcher never creates them). The emulator is not part of it.
#
#     scripts/make-package.sh WIZ_BUILD_DIR OUT_DIR
#
# VERSION is `git describe --tags --always` of this source tree, or
# "unknown" where that cannot be told (no git, or not a git work tree).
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
icon=$top/assets/icon.png
files=$here/package

if [ ! -f "$gpe" ]; then
    echo "package: $gpe is missing (build the wiz preset first)" >&2
    exit 1
fi
# The handheld runs it as it stands: an ARM program that needs no libraries.
if ! arm-linux-gnueabi-readelf -h "$gpe" | grep -q 'Machine:.*ARM'; then
    echo "package: $gpe is not an ARM program" >&2
    exit 1
fi
if arm-linux-gnueabi-readelf -l "$gpe" | grep -q INTERP; then
    echo "package: $gpe is not linked statically" >&2
    exit 1
fi
if ! command -v zip >/dev/null 2>&1; then
    echo "package: zip is missing (bash scripts/setup.sh package installs it)" >&2
    exit 1
fi

# Only this tree's own history counts, not that of a repository it may
# have been unpacked into.
version=unknown
if command -v git >/dev/null 2>&1 &&
    [ "$(git -C "$top" rev-parse --show-toplevel 2>/dev/null)" = "$top" ]; then
    version=$(git -C "$top" describe --tags --always 2>/dev/null) || version=unknown
fi
# A tag may hold characters that have no place in a file name.
version=$(printf '%s' "$version" | LC_ALL=C tr -c 'A-Za-z0-9._+-' '-')
zip_name=korvalen-$version.zip

mkdir -p "$out"
rm -rf "$out/korvalen" "$out/korvalen.tar.gz"
rm -f "$out"/korvalen-*.zip
card=$out/korvalen
mkdir "$card"
cp -R "$files/." "$card/"
sed "s/@VERSION@/$version/" "$files/readme.txt" >"$card/readme.txt"
cp "$gpe" "$card/korvalen.gpe"
cp "$icon" "$card/korvalen.png"
find "$card" -type d -exec chmod 755 {} +
find "$card" -type f -exec chmod 644 {} +
chmod 755 "$card/korvalen.gpe"

# Entries in a fixed order, without the extra fields that carry the
# builder's user and group.
(cd "$out" && find korvalen | LC_ALL=C sort | zip -q -X "$zip_name" -@)
echo "package: $out/$zip_name (unpack it into game/ on the SD card and add the emulator korvalen)"
echo "package: $out/korvalen/ (the same, unpacked)"
