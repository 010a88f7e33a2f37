#!/bin/sh
# make package: the folder to copy onto the handheld's SD card, and an
# archive of it. It holds the launcher korvalen.gpe (stripped) and the empty
# game, configuration and save folders; the emulator is not part of it, and
# nothing in it is a name the launcher's scan would list.
#
#     scripts/make-package.sh WIZ_BUILD_DIR OUT_DIR
set -eu
wiz=$1
out=$2
# The stripped program the wiz build makes for the card (target korvalen_gpe_card).
gpe=$wiz/launcher/card/korvalen.gpe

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
rm -rf "$out/korvalen" "$out/korvalen.tar.gz"
mkdir -p "$out/korvalen/isos" "$out/korvalen/exec" "$out/korvalen/conf" "$out/korvalen/save"
cp "$gpe" "$out/korvalen/korvalen.gpe"
chmod 755 "$out/korvalen/korvalen.gpe"
tar --sort=name --owner=0 --group=0 --numeric-owner -czf "$out/korvalen.tar.gz" -C "$out" korvalen
echo "package: $out/korvalen/ (copy it to the SD card and add the emulator korvalen)"
echo "package: $out/korvalen.tar.gz"
