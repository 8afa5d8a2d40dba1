#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The companions (facetor-check, --json, --html, facetor-merge,
# facetor-split) beside facetor on the same inputs, against the bounds
# they keep (bench/companions.py says which).  Generates the inputs on first
# use, into bench/scratch/ (about 1.6 GB with the one-line input).
#
#   bench/companions.sh                    every input, 3 rounds
#   RUNS=5 bench/companions.sh objects50k  only some inputs
#   BIN=build bench/companions.sh          the programs of a build folder
#                                          (default: a release build in build-bench/)
#   CPU=2 bench/companions.sh              every command on CPU 2
#
# Inputs: objects200k and objects50k (../shared/tools/gen_ase.py: that many
# small objects of 3 vertices and a face each; facetor-split runs on the
# 50k one, where its bound is stated), line1g (the header, then one line of
# a gigabyte), nested1m and groups1m (the header, then a million unclosed
# '{' or '*GROUP {' lines).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
scratch=${SCRATCH:-$here/scratch}
gen=${GEN_ASE:-$top/../shared/tools/gen_ase.py}
runs=${RUNS:-3}
mkdir -p "$scratch"

if [ -z "${BIN:-}" ]; then
  cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DFACETOR_BUILD_TESTS=OFF >/dev/null
  cmake --build "$top/build-bench" --target facetor facetor-check facetor-merge facetor-split -j 4 >/dev/null
  BIN=$top/build-bench
fi

names=("$@")
[ ${#names[@]} -eq 0 ] && names=(objects50k objects200k nested1m groups1m line1g)
for n in "${names[@]}"; do
  f=$scratch/$n.ase
  case $n in
    objects50k) objects=50000 shape=objects programs=check,check-json,check-html,merge,split ;;
    objects200k) objects=200000 shape=objects programs=check,check-json,check-html,merge ;;
    nested1m | groups1m) objects=0 shape=nested programs=check,merge,split ;;
    line1g) objects=0 shape=line programs=check,merge,split ;;
    *) echo "companions.sh: no input $n" >&2; exit 2 ;;
  esac
  if [ ! -s "$f" ]; then
    echo "generating $f" >&2
    case $n in
      objects*)
        [ -f "$gen" ] || { echo "companions.sh: no generator at $gen" >&2; exit 1; }
        python3 "$gen" --verts $((objects * 3)) --faces "$objects" --objects "$objects" --tverts 3 --seed 5 -o "$f" >/dev/null ;;
      nested1m) python3 -c 'import sys; sys.stdout.write("*3DSMAX_ASCIIEXPORT\t200\n" + "{\n" * 1000000)' >"$f" ;;
      groups1m) python3 -c 'import sys; sys.stdout.write("*3DSMAX_ASCIIEXPORT\t200\n" + "*GROUP {\n" * 1000000)' >"$f" ;;
      line1g) python3 -c '
import sys
out = sys.stdout.buffer
out.write(b"*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"")
block = b"x" * (1 << 20)
for _ in range(1024):
    out.write(block)
out.write(b"\"\n")' >"$f" ;;
    esac
  fi
  ${CPU:+taskset -c "$CPU"} python3 "$here/companions.py" --bin "$BIN" --scratch "$scratch" --runs "$runs" \
    --objects "$objects" --shape "$shape" --programs "$programs" "$f"
  echo
done
