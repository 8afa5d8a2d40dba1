#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks the Windows ZIP and checks what a user finds in it: the programs
# run under wine on the bundled example (the SMF and the GLB byte for byte
# the Linux build's), README and LICENSE and the manual pages as CR LF text.
#   tests/check_windows_package.sh [package.zip] [linux-facetor]
#   tests/check_windows_package.sh --texts-only [package.zip]
# --texts-only stops after the checks of the texts (no wine), so that
# .ci/run can repeat them many times: a check that fails at random fails there.
set -euo pipefail
texts_only=false
if [ "${1:-}" = --texts-only ]; then texts_only=true; shift; fi
top=$(cd "$(dirname "$0")/.." && pwd)
zips=("$top"/build-windows-package/facetor-*-windows-x86_64.zip)
zip=$(realpath "${1:-${zips[0]}}")
linux=$(realpath "${2:-$top/build/facetor}")
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
dir=$(echo "$work"/facetor-*)
fail() { echo "check_windows_package: $*"; exit 1; }

for f in facetor.exe facetor-check.exe facetor-export.exe facetor-tree.exe facetor-split.exe facetor-merge.exe \
         README.txt LICENSE.txt facetor.txt facetor-check.txt facetor-export.txt facetor-tree.txt facetor-split.txt \
         facetor-merge.txt facetor-check.schema.json facetor-tree-manifest.schema.json examples/box.ase examples/crate.png; do
  [ -s "$dir/$f" ] || fail "missing $f"
done
for f in README.txt LICENSE.txt facetor.txt facetor-check.txt facetor-export.txt facetor-tree.txt facetor-split.txt \
         facetor-merge.txt; do
  # Every line feed comes after a carriage return.
  [ "$(tr -cd '\n' < "$dir/$f" | wc -c)" = "$(grep -c $'\r$' "$dir/$f")" ] || fail "$f has bare LF line ends"
done
grep -q "facetor-check" "$dir/facetor-check.txt" || fail "facetor-check.txt is not its manual page"
grep -q "Permission is hereby granted" "$dir/LICENSE.txt" || fail "LICENSE.txt is not the licence"

# What a Windows user reads and runs first.  Every text (all but the
# programs and the example's PNG texture), wherever it is in
# the ZIP (examples/ too): each line feed comes after a carriage return, and
# the last line ends too.
# A text of the ZIP as LF text, to compare; searched as a here-string, never
# through a pipe (tests/script_pipes_test.sh says why).
crlf() { tr -d '\r' < "$1"; }
texts=0
while IFS= read -r -d '' f; do
  name=${f#"$dir"/}
  [ "$(tr -cd '\n' < "$f" | wc -c)" = "$(grep -c $'\r$' "$f")" ] || fail "$name has bare LF line ends"
  [ "$(tail -c 2 "$f" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$name does not end with CR LF"
  texts=$((texts + 1))
done < <(find "$dir" -type f ! -name '*.exe' ! -name '*.png' -print0)
# README.txt is the ZIP's own (doc/README-windows.md, rendered): each
# program in the ZIP has its manual, its item and its statuses there, and it
# names no program or manual the ZIP does not hold.
programs=$(cd "$dir" && ls -- *.exe | sed 's/[.]exe$//' | sort)
readme=$(crlf "$dir/README.txt")
for p in $programs; do
  [ -s "$dir/$p.txt" ] || fail "no manual page $p.txt for $p.exe"
  grep -q "^ *$p " <<<"$(crlf "$dir/$p.txt")" || fail "$p.txt is not the manual page of $p"
  grep -q "^- ${p}[.]exe " <<<"$readme" || fail "README.txt does not describe $p.exe"
  grep -q "^- $p: [0-9]" <<<"$readme" || fail "README.txt does not give the statuses of $p"
done
named=$(crlf "$dir/README.txt" | grep -o 'facetor[a-z-]*[.]exe' | sed 's/[.]exe$//' | sort -u)
[ "$named" = "$programs" ] || fail "README.txt names the programs $(echo $named), the ZIP holds $(echo $programs)"
for manual in $(crlf "$dir/README.txt" | grep -o 'facetor[a-z-]*[.]txt' | sort -u); do
  [ -f "$dir/$manual" ] || fail "README.txt names $manual, which the ZIP does not hold"
done
for section in "From a command prompt" "From PowerShell" "What the statuses mean"; do
  grep -qx "$section" <<<"$readme" || fail "README.txt has no section \"$section\""
done
if grep -Eq 'apt-get|cmake|<!--|@VERSION@' <<<"$readme"; then
  fail "README.txt is not the Windows README, or not rendered"
fi
grep -q "C:\\\\Tools\\\\$(basename "$dir")\$" <<<"$readme" ||
  fail "README.txt does not name the ZIP's folder $(basename "$dir")"
if $texts_only; then
  echo "check_windows_package: $texts texts in CR LF, README.txt describes $(echo $programs)"
  exit 0
fi

# The README's example as it shows it (from the ZIP's folder, on the ZIP's
# own CR LF box.ase): the Linux build's SMF, and the log ends as shown.
(cd "$work" && "$linux" "$top/examples/box.ase" readme.smf >/dev/null)
(cd "$dir" && "$wine" ./facetor.exe 'examples\box.ase' readme.smf > readme.log) || fail "facetor.exe failed on the README's example"
cmp -s "$work/readme.smf" "$dir/readme.smf" || fail "facetor.exe wrote other bytes than the Linux build from the CR LF example"
shown=$(crlf "$dir/README.txt" | sed -n '/It ends with$/,/successfully converted/p' | sed -n 's/^    //p' |
        sed 's/box[.]smf$/readme.smf/')
[ -n "$shown" ] && [ "$(crlf "$dir/readme.log" | tail -n "$(wc -l <<<"$shown")")" = "$shown" ] ||
  fail "facetor.exe's log does not end as README.txt shows: $(crlf "$dir/readme.log" | tail -n 3)"

# The README's loop over a folder and its subfolders, as the .bat file it
# describes (%%f), on a folder with a subfolder and a name with a blank.
models=$work/models
mkdir -p "$models/sub"
cp "$top/examples/box.ase" "$models/box.ase"
cp "$top/examples/box.ase" "$models/sub/two words.ase"
winmodels="Z:$(tr / '\\' <<<"$models")"
swap() {  # swap FROM TO: each line with its first FROM replaced by TO, both taken literally
  FROM=$1 TO=$2 awk '{ i = index($0, ENVIRON["FROM"])
                       if (i) $0 = substr($0, 1, i - 1) ENVIRON["TO"] substr($0, i + length(ENVIRON["FROM"]))
                       print }'
}
crlf "$dir/README.txt" | grep '^    for /r C:\\models ' | sed 's/^    //; s/%\([~a-z]\)/%%\1/g' |
  swap 'C:\models' "$winmodels" > "$work/loop.bat"
[ "$(wc -l < "$work/loop.bat")" = 2 ] || fail "README.txt does not show the two loop lines: $(cat "$work/loop.bat")"
sed 's/$/\r/' "$work/loop.bat" > "$dir/loop.bat"
(cd "$dir" && "$wine" cmd /c loop.bat > loop.out 2>&1) || fail "the README's loop failed: $(cat "$dir/loop.out")"
[ "$(grep -c '0 warnings' "$dir/loop.out")" = 2 ] || fail "the README's check loop did not check both files: $(cat "$dir/loop.out")"
for f in "$models/box" "$models/sub/two words"; do
  cmp -s "$work/readme.smf" "$f.smf" || fail "the README's loop did not write $f.smf as the Linux build does"
  grep -q "$(basename "$f").ase successfully converted" <<<"$(crlf "$f.log" | tail -n 1)" ||
    fail "the README's loop did not log $f's conversion: $(cat "$f.log" 2>&1)"
done
# Its one command for a folder, when the ZIP has facetor-tree.exe.
if [ -f "$dir/facetor-tree.exe" ]; then
  crlf "$dir/README.txt" | grep '^    facetor-tree[.]exe C:\\models C:\\converted$' | sed 's/^    //' |
    swap 'C:\models' "$winmodels" | swap 'C:\converted' "$winmodels-converted" > "$work/tree.bat"
  [ "$(wc -l < "$work/tree.bat")" = 1 ] || fail "README.txt does not show the facetor-tree command"
  sed 's/$/\r/' "$work/tree.bat" > "$dir/tree.bat"
  (cd "$dir" && "$wine" cmd /c tree.bat > tree.out 2>&1) || fail "the README's facetor-tree command failed: $(cat "$dir/tree.out")"
  for f in box "sub/two words"; do
    cmp -s "$work/readme.smf" "$models-converted/$f.smf" || fail "the README's facetor-tree command did not write $f.smf"
  done
fi
echo "check_windows_package: README.txt describes $(echo $programs), its example and folder commands run; $texts texts in CR LF"

cp "$top/examples/box.ase" "$top/examples/crate.png" "$work/"
(cd "$work" && "$linux" box.ase linux.smf >/dev/null)
(cd "$dir" && "$wine" ./facetor.exe examples/box.ase box.smf > facetor.log) || fail "facetor.exe failed"
cmp -s "$work/linux.smf" "$dir/box.smf" || fail "facetor.exe wrote other bytes than the Linux build"
grep -q "successfully converted" "$dir/facetor.log" || fail "facetor.exe did not log its success"
(cd "$dir" && "$wine" ./facetor-check.exe examples/box.ase > check.log) || fail "facetor-check.exe found drops in the example, or failed"
grep -q "the SMF will hold 8 vertices and 12 faces" "$dir/check.log" || fail "facetor-check.exe: $(cat "$dir/check.log")"
(cd "$work" && "$(dirname "$linux")/facetor-export" box.ase linux.glb >/dev/null)
(cd "$dir" && "$wine" ./facetor-export.exe examples/box.ase box.glb > export.log) || fail "facetor-export.exe failed"
cmp -s "$work/linux.glb" "$dir/box.glb" || fail "facetor-export.exe wrote other bytes than the Linux build"
grep -aq '"mimeType":"image/png"' "$dir/box.glb" || fail "facetor-export.exe did not find the example's texture beside it"
# facetor-tree.exe on the example tree: the SMF the Linux build's, its log
# (LF line ends, the bytes of the Linux build's), a manifest; a second run
# finds it up to date.
(cd "$dir" && "$wine" ./facetor-tree.exe --log examples tree-out 2> tree.err) || fail "facetor-tree.exe failed: $(cat "$dir/tree.err")"
cmp -s "$work/linux.smf" "$dir/tree-out/box.smf" || fail "facetor-tree.exe wrote other bytes than the Linux build"
grep -q "examples/box.ase successfully converted to tree-out/box.smf" "$dir/tree-out/box.log" || fail "facetor-tree.exe's log: $(tail -2 "$dir/tree-out/box.log")"
grep -q '"converted": 1' "$dir/tree-out/manifest.json" || fail "facetor-tree.exe's manifest: $(cat "$dir/tree-out/manifest.json")"
(cd "$dir" && "$wine" ./facetor-tree.exe --log examples tree-out 2> tree.err) || fail "facetor-tree.exe failed again"
grep -q "1 were up to date" "$dir/tree.err" || fail "facetor-tree.exe converted again: $(cat "$dir/tree.err")"
(cd "$dir" && "$wine" ./facetor-split.exe examples/box.ase pieces 2> split.log) || fail "facetor-split.exe: $(cat "$dir/split.log")"
[ -s "$dir/pieces/1-Box01.ase" ] || fail "facetor-split.exe wrote no piece: $(ls "$dir/pieces")"
(cd "$dir" && "$wine" ./facetor-merge.exe examples/box.ase merged.ase 2> merge.log) || fail "facetor-merge.exe: $(cat "$dir/merge.log")"
(cd "$dir" && "$wine" ./facetor.exe merged.ase merged.smf > /dev/null) || fail "facetor.exe failed on the merged file"
cmp -s "$work/linux.smf" "$dir/merged.smf" || fail "the merged example converts to other bytes than the example"
echo "check_windows_package: $(basename "$zip"): the programs run on the example, texts in CR LF"
