#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks the Windows ZIP and checks what a user finds in it: the programs
# run under wine on the bundled example (the SMF and the GLB byte for byte
# the Linux build's), README and LICENSE and the manual pages as CR LF text.
#   tests/check_windows_package.sh [package.zip] [linux-facetor]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
zip=$(realpath "${1:-$(ls "$top"/build-windows-package/facetor-*-windows-x86_64.zip | head -n 1)}")
linux=$(realpath "${2:-$top/build/facetor}")
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
dir=$(echo "$work"/facetor-*)
fail() { echo "check_windows_package: $*"; exit 1; }

for f in facetor.exe facetor-check.exe facetor-export.exe README.txt LICENSE.txt facetor.txt facetor-check.txt \
         facetor-export.txt facetor-check.schema.json examples/box.ase; do
  [ -s "$dir/$f" ] || fail "missing $f"
done
for f in README.txt LICENSE.txt facetor.txt facetor-check.txt facetor-export.txt; do
  # Every line feed comes after a carriage return.
  [ "$(tr -cd '\n' < "$dir/$f" | wc -c)" = "$(grep -c $'\r$' "$dir/$f")" ] || fail "$f has bare LF line ends"
done
grep -q "facetor-check" "$dir/facetor-check.txt" || fail "facetor-check.txt is not its manual page"
grep -q "Permission is hereby granted" "$dir/LICENSE.txt" || fail "LICENSE.txt is not the licence"

cp "$top/examples/box.ase" "$work/box.ase"
(cd "$work" && "$linux" box.ase linux.smf >/dev/null)
(cd "$dir" && "$wine" ./facetor.exe examples/box.ase box.smf > facetor.log) || fail "facetor.exe failed"
cmp -s "$work/linux.smf" "$dir/box.smf" || fail "facetor.exe wrote other bytes than the Linux build"
grep -q "successfully converted" "$dir/facetor.log" || fail "facetor.exe did not log its success"
(cd "$dir" && "$wine" ./facetor-check.exe examples/box.ase > check.log) || fail "facetor-check.exe found drops in the example, or failed"
grep -q "the SMF will hold 8 vertices and 12 faces" "$dir/check.log" || fail "facetor-check.exe: $(cat "$dir/check.log")"
(cd "$work" && "$(dirname "$linux")/facetor-export" box.ase linux.glb >/dev/null)
(cd "$dir" && "$wine" ./facetor-export.exe examples/box.ase box.glb > export.log) || fail "facetor-export.exe failed"
cmp -s "$work/linux.glb" "$dir/box.glb" || fail "facetor-export.exe wrote other bytes than the Linux build"
echo "check_windows_package: $(basename "$zip"): the programs run on the example, texts in CR LF"
