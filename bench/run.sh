#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end throughput of facetor on generated ASE exports, beside the
# `wc -l` floor of the same files.  Generates the inputs on first use.
#
#   bench/run.sh                 release build in build-bench/, 5 runs per figure
#   FACETOR=path/to/facetor RUNS=9 bench/run.sh
#   CPU=2 bench/run.sh           every command on CPU 2 (steadier on a shared machine)
#   bench/run.sh ref dense       only some of the inputs
#   bench/run.sh counts          the count-line shape (bench/gen_counts.py: 500,000
#                                count lines of 2,000,000 vertices, three entries each)
#   CHECK=1 bench/run.sh         facetor-check timed too, as a share of facetor's time
#   EXPORT=glb bench/run.sh dense  instead: facetor-export to that format beside
#                                facetor, paired (measure_export.py): the scene
#   MESH=1 EXPORT=glb bench/run.sh dense  the same with --mesh (facetor's mesh alone)
#   PYTHON=1 bench/run.sh dense  instead: the Python module's load_mesh beside facetor
#                                (and with PYTHON=blender also Blender's import through
#                                the add-on beside its own OBJ import; measure_python.py)
#
# The generator is ../shared/tools/gen_ase.py (or GEN_ASE=...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
scratch=${SCRATCH:-$here/scratch}
gen=${GEN_ASE:-$top/../shared/tools/gen_ase.py}
runs=${RUNS:-5}
mkdir -p "$scratch"

if [ -z "${FACETOR:-}" ]; then
  # A build folder of its own, so that the developer's build/ stays as it is.
  cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DFACETOR_BUILD_TESTS=OFF >/dev/null
  cmake --build "$top/build-bench" --target facetor facetor-check facetor-export ${PYTHON:+facetor_python} -j 4 >/dev/null
  FACETOR=$top/build-bench/facetor
  [ -n "${CHECK:-}" ] && CHECK=$top/build-bench/facetor-check
  FACETOR_EXPORT=${FACETOR_EXPORT:-$top/build-bench/facetor-export}
fi

declare -A recipe=(
  [ref]="--verts 150000 --faces 300000 --seed 5"
  [dense]="--no-normals --verts 300000 --faces 600000 --seed 5"
  [objects50]="--verts 150000 --faces 300000 --seed 5 --objects 50"
  [crlf]="--verts 150000 --faces 300000 --seed 5 --crlf"
  [ref4x]="--verts 600000 --faces 1200000 --seed 5"
)
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(ref dense objects50 crlf ref4x)

inputs=()
for n in "${names[@]}"; do
  f=$scratch/$n.ase
  if [ "$n" = counts ] && [ ! -s "$f" ]; then
    echo "generating $f" >&2
    python3 "$here/gen_counts.py" -o "$f"
  elif [ ! -s "$f" ]; then
    [ -f "$gen" ] || { echo "run.sh: no generator at $gen" >&2; exit 1; }
    echo "generating $f" >&2
    # shellcheck disable=SC2086
    python3 "$gen" ${recipe[$n]} -o "$f"
  fi
  inputs+=("$f")
done

if [ -n "${PYTHON:-}" ]; then
  exec /usr/bin/python3 "$here/measure_python.py" --bin "$(dirname "$FACETOR")" --addon "$top/src/python/blender/io_import_ase_facetor" \
    --scratch "$scratch" --runs "$runs" ${CPU:+--cpu "$CPU"} $([ "$PYTHON" = blender ] && echo --blender) "${inputs[@]}"
fi
if [ -n "${EXPORT:-}" ]; then
  exec python3 "$here/measure_export.py" --facetor "$FACETOR" --export "${FACETOR_EXPORT:-$(dirname "$FACETOR")/facetor-export}" \
    --format "$EXPORT" ${MESH:+--mesh} --scratch "$scratch" --runs "$runs" ${CPU:+--cpu "$CPU"} "${inputs[@]}"
fi
python3 "$here/measure.py" --facetor "$FACETOR" --scratch "$scratch" --runs "$runs" \
  ${CPU:+--cpu "$CPU"} ${CHECK:+--check "$CHECK"} "${inputs[@]}"
