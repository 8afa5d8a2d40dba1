#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's recipe for many files, examples/convert-tree.sh (a wrapper
# around facetor-tree --log), on the real exports spread over a folder tree:
# every SMF and log equal to a single run's, status 1 for the corpus's
# losses, and a conversion that cannot write its output named while the
# others still convert.
#   tests/batch_recipe_test.sh FACETOR FACETOR_TREE CORPUS_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
facetor=$(realpath "$1")
export FACETOR_TREE=$(realpath "$2")
corpus=$3
[ -d "$corpus" ] && ls "$corpus"/*.ase >/dev/null 2>&1 || { echo "no ASE corpus at $corpus: batch recipe test skipped"; exit 77; }
recipe=$top/examples/convert-tree.sh
fail() { echo "batch_recipe_test: $*"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p src/a src/b/c
i=0
for f in "$corpus"/*.ase; do
  case $((i % 3)) in 0) d=src ;; 1) d=src/a ;; *) d=src/b/c ;; esac
  cp "$f" "$d/"
  i=$((i + 1))
done

status=0
"$recipe" -q src out || status=$?
[ "$status" -eq 1 ] || fail "status $status on a corpus that loses geometry (want 1)"
n=0
while IFS= read -r -d '' f; do
  rel=${f#src/}
  "$facetor" "$f" single.smf > single.log || fail "single run failed: $rel"
  cmp -s single.smf "out/${rel%.ase}.smf" || fail "different SMF: $rel"
  sed "s|single\.smf|out/${rel%.ase}.smf|" single.log | cmp -s - "out/${rel%.ase}.log" || fail "different log: $rel"
  n=$((n + 1))
done < <(find src -name '*.ase' -print0)
[ "$n" -eq "$i" ] || fail "converted $n of $i files"

# One conversion that cannot write its output is named; the others convert.
first=$(cd src/a && set -- *.ase && echo "$1")
mkdir -p "bad/a/${first%.ase}.smf"
status=0
"$recipe" -q src bad 2> bad.err || status=$?
[ "$status" -eq 1 ] || fail "a failed conversion went unreported (status $status)"
grep -q "failed: src/a/$first" bad.err || fail "the failure is not named: $(cat bad.err)"
[ "$(find bad -name '*.smf' -type f | wc -l)" -eq $((i - 1)) ] || fail "the other files were not all converted"
echo "batch_recipe_test: $i files in a tree of three folders; all equal to single runs, a failure named"
