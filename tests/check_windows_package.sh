#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks the Windows ZIP and checks what a user finds in it: every program
# with its manual page as text, every text (README, licence, manuals, the
# example) with CR LF line ends, a README of its own that describes each
# program in the ZIP and no other; the programs run under wine on the
# example (the SMF byte for byte the Linux build's), and the README's
# command-prompt loop over a folder, run as the .bat file it describes,
# converts every file in it.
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
crlf() { tr -d '\r' < "$1"; }  # a text of the ZIP as LF text, to compare

for f in facetor.exe facetor-check.exe README.txt LICENSE.txt examples/box.ase; do
  [ -s "$dir/$f" ] || fail "missing $f"
done

# Every text, wherever it is in the ZIP: each line feed comes after a
# carriage return, and the last line ends too.
texts=0
while IFS= read -r -d '' f; do
  name=${f#"$dir"/}
  [ "$(tr -cd '\n' < "$f" | wc -c)" = "$(grep -c $'\r$' "$f")" ] || fail "$name has bare LF line ends"
  [ "$(tail -c 2 "$f" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$name does not end with CR LF"
  texts=$((texts + 1))
done < <(find "$dir" -type f ! -name '*.exe' -print0)

# Each program has its manual and its place in the README; the README names
# no program the ZIP does not hold, and is not the repository's README.
programs=$(cd "$dir" && ls *.exe | sed 's/[.]exe$//' | sort)
for p in $programs; do
  [ -s "$dir/$p.txt" ] || fail "no manual page $p.txt for $p.exe"
  crlf "$dir/$p.txt" | grep -q "^ *$p " || fail "$p.txt is not the manual page of $p"
  crlf "$dir/README.txt" | grep -q "^- ${p}[.]exe " || fail "README.txt does not describe $p.exe"
  crlf "$dir/README.txt" | grep -q "^- $p: [0-9]" || fail "README.txt does not give the statuses of $p"
done
named=$(crlf "$dir/README.txt" | grep -o 'facetor[a-z-]*[.]exe' | sed 's/[.]exe$//' | sort -u)
[ "$named" = "$programs" ] || fail "README.txt names the programs $(echo $named), the ZIP holds $(echo $programs)"
for manual in $(crlf "$dir/README.txt" | grep -o 'facetor[a-z-]*[.]txt' | sort -u); do
  [ -f "$dir/$manual" ] || fail "README.txt names $manual, which the ZIP does not hold"
done
for section in "From a command prompt" "From PowerShell" "What the statuses mean"; do
  crlf "$dir/README.txt" | grep -qx "$section" || fail "README.txt has no section \"$section\""
done
if crlf "$dir/README.txt" | grep -Eq 'apt-get|cmake|<!--|@VERSION@'; then fail "README.txt is not the Windows README, or not rendered"; fi
# The folder it names is the ZIP's.
crlf "$dir/README.txt" | grep -q "C:\\\\Tools\\\\$(basename "$dir")\$" || fail "README.txt does not name the ZIP's folder $(basename "$dir")"
grep -q "Permission is hereby granted" "$dir/LICENSE.txt" || fail "LICENSE.txt is not the licence"

# The example, as the README runs it (from the ZIP's folder), with the
# ZIP's own CR LF copy of box.ase: the same SMF as the Linux build writes
# from the repository's.
(cd "$work" && "$linux" "$top/examples/box.ase" linux.smf >/dev/null)
(cd "$dir" && "$wine" ./facetor.exe 'examples\box.ase' box.smf > facetor.log) || fail "facetor.exe failed"
cmp -s "$work/linux.smf" "$dir/box.smf" || fail "facetor.exe wrote other bytes than the Linux build"
# The log ends as the README says it does.
shown=$(crlf "$dir/README.txt" | sed -n '/It ends with$/,/successfully converted/p' | sed -n 's/^    //p')
[ -n "$shown" ] && [ "$(crlf "$dir/facetor.log" | tail -n "$(wc -l <<<"$shown")")" = "$shown" ] ||
  fail "facetor.exe's log does not end as README.txt shows: $(crlf "$dir/facetor.log" | tail -n 3)"
(cd "$dir" && "$wine" ./facetor-check.exe 'examples\box.ase' > check.log) || fail "facetor-check.exe found drops in the example, or failed"
grep -q "the SMF will hold 8 vertices and 12 faces" "$dir/check.log" || fail "facetor-check.exe: $(cat "$dir/check.log")"

# The README's loop over a folder and its subfolders, as a .bat file (%%f),
# on a folder with a subfolder and a name with a blank.
models=$work/models
mkdir -p "$models/sub"
cp "$top/examples/box.ase" "$models/box.ase"
cp "$top/examples/box.ase" "$models/sub/two words.ase"
winmodels="Z:$(tr / '\\' <<<"$models")"
crlf "$dir/README.txt" | grep '^    for /r C:\\models ' | sed 's/^    //; s/%\([~a-z]\)/%%\1/g' |
  M=$winmodels awk '{ i = index($0, "C:\\models"); print substr($0, 1, i - 1) ENVIRON["M"] substr($0, i + 9) }' > "$work/loop.bat"
[ "$(wc -l < "$work/loop.bat")" = 2 ] || fail "README.txt does not show the two loop lines: $(cat "$work/loop.bat")"
sed -i 's/$/\r/' "$work/loop.bat"
cp "$work/loop.bat" "$dir/loop.bat"
(cd "$dir" && "$wine" cmd /c loop.bat > loop.out 2>&1) || fail "the README's loop failed: $(cat "$dir/loop.out")"
[ "$(grep -c '0 warnings' "$dir/loop.out")" = 2 ] || fail "the README's check loop did not check both files: $(cat "$dir/loop.out")"
for f in "$models/box" "$models/sub/two words"; do
  cmp -s "$work/linux.smf" "$f.smf" || fail "the README's loop did not write $f.smf as the Linux build does"
  crlf "$f.log" | tail -n 1 | grep -q "two words.ase successfully converted\|box.ase successfully converted" ||
    fail "the README's loop did not log $f's conversion: $(cat "$f.log" 2>&1)"
done
echo "check_windows_package: $(basename "$zip"): $(echo $programs) run, each described in README.txt; $texts texts in CR LF; the README's folder loop converts"
