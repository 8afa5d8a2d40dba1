#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's recipe for many files (examples/convert-tree.sh) on the real
# exports, spread over a folder tree: it stops on dropped geometry; with
# ALLOW_DROPS=1 it converts every file in parallel, each SMF and log equal to
# a single run's; and a failing conversion fails the whole run, by name,
# while the others still convert.
#   tests/batch_recipe_test.sh FACETOR FACETOR_CHECK CORPUS_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
facetor=$(realpath "$1")
check=$(realpath "$2")
corpus=$3
[ -d "$corpus" ] && ls "$corpus"/*.ase >/dev/null 2>&1 || { echo "no ASE corpus at $corpus: batch recipe test skipped"; exit 77; }
recipe=$top/examples/convert-tree.sh
fail() { echo "batch_recipe_test: $*"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/a" "$work/src/b/c"
i=0
for f in "$corpus"/*.ase; do
  case $((i % 3)) in 0) d=src ;; 1) d=src/a ;; *) d=src/b/c ;; esac
  cp "$f" "$work/$d/"
  i=$((i + 1))
done
export FACETOR=$facetor FACETOR_CHECK=$check

# Dropped geometry stops the run before any file is converted.
if "$recipe" "$work/src" "$work/strict" 2> "$work/strict.err"; then fail "the recipe went on despite dropped geometry"; fi
grep -q "would lose geometry" "$work/strict.err" || fail "no word of the drops: $(cat "$work/strict.err")"
[ -z "$(find "$work/strict" -name '*.smf')" ] || fail "files were converted although the check failed"

# Allowed: every file, and each result equals a single run's.
ALLOW_DROPS=1 JOBS=4 "$recipe" "$work/src" "$work/out" || fail "the recipe failed on the corpus"
n=0
while IFS= read -r -d '' f; do
  rel=${f#"$work/src/"}
  (cd "$work" && "$facetor" "$f" single.smf > single.log) || fail "single run failed: $rel"
  cmp -s "$work/single.smf" "$work/out/${rel%.ase}.smf" || fail "different SMF: $rel"
  sed "s|single\.smf|$work/out/${rel%.ase}.smf|" "$work/single.log" | cmp -s - "$work/out/${rel%.ase}.log" || fail "different log: $rel"
  n=$((n + 1))
done < <(find "$work/src" -name '*.ase' -print0)
[ "$n" -eq "$i" ] || fail "converted $n of $i files"

# One conversion that cannot write its output fails the run, by name.
mkdir -p "$work/bad/a/$(basename "$(ls "$work"/src/a/*.ase | head -n 1)" .ase).smf"
if ALLOW_DROPS=1 "$recipe" "$work/src" "$work/bad" 2> "$work/bad.err"; then fail "a failed conversion went unreported"; fi
grep -q "convert-tree: failed: $work/src/a/" "$work/bad.err" || fail "the failure is not named: $(cat "$work/bad.err")"
[ "$(find "$work/bad" -name '*.smf' -type f | wc -l)" -eq $((i - 1)) ] || fail "the other files were not all converted"
echo "batch_recipe_test: $i files in a tree of three folders, in parallel; all equal to single runs"
