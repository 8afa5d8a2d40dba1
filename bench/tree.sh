#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# facetor-tree's speed on a generated tree of FILES exports (default 2,000,
# sizes spread evenly on a log scale from 1 KB to 5 MB), in paired rounds:
# each round times `facetor-tree -j 1`, `facetor-tree -j N` and the
# `find | xargs -P N facetor` form doing the same conversions, in turn, and
# the figures are the medians of each round's ratios (the machine's speed
# drifts between rounds, less within one).  N = min(8, processors).  Then
# the peak memory of `-j N` beside the sum of the N largest models' (each
# one facetor process's peak on one of the N largest files).  The page's
# share: each round also times `-j N --no-page` and a rerun of `-j N` with
# nothing changed (the pictures and rows under DST/.facetor-pictures kept),
# as ratios to the full `-j N` run of the same round.
#
#   bench/tree.sh                    release build in build-bench/, 3 rounds
#   FILES=400 ROUNDS=5 bench/tree.sh
#   FACETOR=... FACETOR_TREE=... bench/tree.sh
#
# The generator is ../shared/tools/gen_ase.py (or GEN_ASE=...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
scratch=${SCRATCH:-$here/scratch}
gen=${GEN_ASE:-$top/../shared/tools/gen_ase.py}
files=${FILES:-2000}
rounds=${ROUNDS:-3}
procs=$(nproc)
n=${N:-$((procs < 8 ? procs : 8))}

if [ -z "${FACETOR:-}" ] || [ -z "${FACETOR_TREE:-}" ]; then
  cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DFACETOR_BUILD_TESTS=OFF >/dev/null
  cmake --build "$top/build-bench" --target facetor facetor-tree -j 4 >/dev/null
  FACETOR=$top/build-bench/facetor
  FACETOR_TREE=$top/build-bench/facetor-tree
fi
facetor=$(realpath "$FACETOR")
tree=$(realpath "$FACETOR_TREE")

src=$scratch/tree-$files
if [ ! -f "$src/.complete" ]; then
  rm -rf "$src"
  mkdir -p "$src"
  echo "generating $files files in $src"
  # About 375 bytes per face with half as many vertices as faces.
  python3 - "$files" "$src" <<'PY' | xargs -P "$procs" -L 1 sh -c 'mkdir -p "$(dirname "$1")" && python3 "$0" --verts "$2" --faces "$3" --seed "$4" -o "$1" > /dev/null' "$gen"
import math, random, sys
files = int(sys.argv[1])
rng = random.Random(24)
for i in range(files):
    size = math.exp(rng.uniform(math.log(1e3), math.log(5e6)))
    faces = max(1, int(size / 375))
    print(f"{sys.argv[2]}/d{i % 37:02d}/e{i % 5}/m{i:05d}.ase", max(3, faces // 2), faces, i + 1)
PY
  touch "$src/.complete"
fi
echo "tree: $(find "$src" -name '*.ase' | wc -l) files, $(find "$src" -name '*.ase' -printf '%s\n' | awk '{ s += $1 } END { printf "%.2f GB", s / 1e9 }'); N = $n of $procs processors"

out=$scratch/tree-out
seconds() { local s e; s=$(date +%s%N); "$@" > /dev/null 2>&1 || true; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
one() { "$tree" -q --force -j 1 "$src" "$out"; }
many() { "$tree" -q --force -j "$n" "$src" "$out"; }
xargs_form() {
  find "$src" -name '*.ase' | xargs -P "$n" -n 1 sh -c "$facetor"' "$1" "${1%.ase}.smf" > /dev/null' _
}
many > /dev/null 2>&1 || true  # warm the page cache
bare() { "$tree" -q --force --no-page -j "$n" "$src" "$out-bare"; }
again() { "$tree" -q -j "$n" "$src" "$out"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
ratios_serial=() ratios_xargs=() ratios_page=() ratios_rerun=()
for r in $(seq "$rounds"); do
  # A full run draws every picture: none kept from the run before.
  rm -rf "$out/.facetor-pictures"
  t1=$(seconds one)
  rm -rf "$out/.facetor-pictures"
  tn=$(seconds many)
  tr=$(seconds again)
  tb=$(seconds bare)
  tx=$(seconds xargs_form)
  echo "round $r: -j 1 ${t1} ms, -j $n ${tn} ms, rerun ${tr} ms, --no-page ${tb} ms, xargs -P $n ${tx} ms"
  ratios_serial+=("$(ratio "$t1" "$tn")")
  ratios_xargs+=("$(ratio "$tx" "$tn")")
  ratios_page+=("$(ratio "$tn" "$tb")")
  ratios_rerun+=("$(ratio "$tr" "$tn")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "speed-up -j $n over -j 1: $(median "${ratios_serial[@]}") (goal at least $(awk -v n="$n" 'BEGIN { print 0.8 * n }'))"
echo "xargs -P $n time / -j $n time: $(median "${ratios_xargs[@]}") (goal at least 1)"
echo "-j $n with the page / --no-page: $(median "${ratios_page[@]}") (goal at most 1.25)"
echo "rerun with nothing changed / full run: $(median "${ratios_rerun[@]}") (goal at most 0.05)"
echo "index.html: $(stat -c %s "$out/index.html") bytes; pictures: $(du -sb "$out/.facetor-pictures" | cut -f1) bytes"

peak_of() { /usr/bin/time -o "$scratch/time.txt" -f '%M' "$@" > /dev/null 2>&1 || true; tail -n 1 "$scratch/time.txt"; }
peak=$(peak_of "$tree" -q --force -j "$n" "$src" "$out")
tiny=$scratch/tree-tiny
mkdir -p "$tiny"
find "$src" -name '*.ase' -size -2k -print -quit | xargs -I{} cp {} "$tiny/"
fixed=$(peak_of "$tree" -q --force -j "$n" "$tiny" "$scratch/tree-tiny-out")
models=0
while read -r f; do
  models=$((models + $(peak_of "$facetor" "$f" "$scratch/one.smf")))
done < <(find "$src" -name '*.ase' -printf '%s %p\n' | sort -rn | sed -n "1,${n}p" | cut -d' ' -f2-)
echo "peak memory -j $n: $((peak / 1024)) MiB; on a one-file tree: $((fixed / 1024)) MiB;" \
  "$n facetor processes on the $n largest files: $((models / 1024)) MiB together"
