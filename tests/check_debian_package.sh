#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian package: the programs, their manual pages, the licence,
# the example and facetor-check's JSON schema at their places, nothing
# lintian --pedantic reports, the programs hardened as Debian builds them,
# and the package's facetor-export exporting the example.
#   tests/check_debian_package.sh [package.deb]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
debs=("$top"/build-package/facetor_*_amd64.deb)
deb=${1:-${debs[0]}}
listing=$(dpkg -c "$deb")
for path in ./usr/bin/facetor ./usr/bin/facetor-check ./usr/share/man/man1/facetor.1.gz \
            ./usr/share/man/man1/facetor-check.1.gz ./usr/share/doc/facetor/copyright \
            ./usr/bin/facetor-export ./usr/share/man/man1/facetor-export.1.gz \
            ./usr/bin/facetor-tree ./usr/share/man/man1/facetor-tree.1.gz \
            ./usr/bin/facetor-split ./usr/bin/facetor-merge ./usr/share/man/man1/facetor-split.1.gz \
            ./usr/share/man/man1/facetor-merge.1.gz \
            ./usr/share/doc/facetor/examples/box.ase ./usr/share/doc/facetor/examples/crate.png \
            ./usr/share/doc/facetor/examples/README.md \
            ./usr/share/doc/facetor/facetor-check.schema.json \
            ./usr/share/doc/facetor/facetor-tree-manifest.schema.json; do
  grep -q " $path\$" <<<"$listing" || { echo "check_debian_package: $path missing from $deb"; exit 1; }
done
# --pedantic: also the tags Debian does not make errors of; and of the
# informational ones (--display-info) the hardening tags, hardening-no-bindnow
# and hardening-no-fortify-functions (the others are guesses such as
# spelling-error-in-binary on facetor's fixed log text "Complet").
report=$(lintian --pedantic --allow-root "$deb" 2>&1 || true)
report+=$(lintian --display-info --allow-root "$deb" 2>&1 | grep ' hardening-' || true)
if [ -n "$report" ]; then
  echo "check_debian_package: lintian reports:"; echo "$report"; exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
# Every program with Debian's hardening: bound at load time (BIND_NOW, from
# -z now) and read-only after relocation (GNU_RELRO, from -z relro).
for program in "$work"/root/usr/bin/*; do
  dynamic=$(readelf -d "$program") headers=$(readelf -lW "$program")
  grep -Eq 'BIND_NOW|FLAGS_1.* NOW' <<<"$dynamic" || { echo "check_debian_package: ${program##*/} is not linked with -z now"; exit 1; }
  grep -q GNU_RELRO <<<"$headers" || { echo "check_debian_package: ${program##*/} is not linked with -z relro"; exit 1; }
  # Fortified (-D_FORTIFY_SOURCE): it calls the checked copies (__memcpy_chk ...).
  grep -Eq ' __[a-z]+_chk@' <<<"$(nm -D "$program" | grep -v __stack_chk)" ||
    { echo "check_debian_package: ${program##*/} calls no fortified function"; exit 1; }
done
"$work/root/usr/bin/facetor-export" "$work/root/usr/share/doc/facetor/examples/box.ase" "$work/box.glb" >/dev/null ||
  { echo "check_debian_package: facetor-export failed on the example"; exit 1; }
[ "$(head -c 4 "$work/box.glb")" = glTF ] || { echo "check_debian_package: facetor-export wrote no GLB"; exit 1; }
# The box's texture, installed beside it, is found and carried in the GLB.
grep -aq '"mimeType":"image/png"' "$work/box.glb" || { echo "check_debian_package: the example's GLB holds no texture"; exit 1; }
# The rewriting programs, from the unpacked package, on the example.
ex="$work/root/usr/share/doc/facetor/examples/box.ase"
"$work/root/usr/bin/facetor-split" "$ex" "$work/pieces" 2> "$work/split.log" \
  || { echo "check_debian_package: facetor-split failed: $(cat "$work/split.log")"; exit 1; }
[ -s "$work/pieces/1-Box01.ase" ] || { echo "check_debian_package: no piece: $(ls "$work/pieces")"; exit 1; }
"$work/root/usr/bin/facetor-merge" "$ex" "$work/merged.ase" 2> "$work/merge.log" \
  || { echo "check_debian_package: facetor-merge failed: $(cat "$work/merge.log")"; exit 1; }
"$work/root/usr/bin/facetor" "$work/merged.ase" "$work/merged.smf" > /dev/null
[ "$(sed -n 4p "$work/merged.smf")" = "8 12" ] || { echo "check_debian_package: merged SMF: $(sed -n 4p "$work/merged.smf")"; exit 1; }
echo "check_debian_package: $(basename "$deb"): every file in place, lintian reports nothing, the example exports,"
echo "  splits and merges"
