#!/bin/sh
# SPDX-License-Identifier: MIT
# Converts every ASE file under a folder tree, in parallel, into a mirror
# tree: SRC/a/b.ase becomes DST/a/b.smf with its log in DST/a/b.log.
#
#   convert-tree.sh SRC DST
#
# First facetor-check reads every file (its reports go to DST/check.log) and
# the conversion stops there if any file would lose geometry; set
# ALLOW_DROPS=1 to convert anyway.  Then one facetor per file, JOBS at a
# time (default: the number of processors).  The status is non-zero when
# the check stopped the run or any conversion failed (each failure is named
# on standard error).  The output path is always DST/....smf, never an .ase
# file: `facetor *.ase out/` would take the second file for the output.
# FACETOR and FACETOR_CHECK name the programs (default: those on PATH).
set -eu
[ $# -eq 2 ] || { echo "usage: convert-tree.sh SRC DST" >&2; exit 2; }
src=${1%/}
dst=${2%/}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
facetor=${FACETOR:-facetor}
check=${FACETOR_CHECK:-facetor-check}
mkdir -p "$dst"

# 1. What would be lost, for every file at once.  xargs may split the list
# over several runs, so the report, not the status, says what was found.
find "$src" -type f -name '*.ase' -print0 | xargs -0 -r "$check" > "$dst/check.log" || true
if grep -q ': error: ' "$dst/check.log"; then
  grep ': error: ' "$dst/check.log" >&2
  echo "convert-tree: facetor-check could not read every file; see $dst/check.log" >&2
  exit 1
fi
if grep -q ': warning: ' "$dst/check.log" && [ "${ALLOW_DROPS:-0}" != 1 ]; then
  grep ': warning: ' "$dst/check.log" >&2
  echo "convert-tree: these files would lose geometry (see $dst/check.log); ALLOW_DROPS=1 converts anyway" >&2
  exit 1
fi

# 2. One conversion per file, in parallel; xargs appends the file's path.  A
# failing one exits 1, so that xargs runs all the others and then reports
# the failure in its status.
find "$src" -type f -name '*.ase' -print0 |
  xargs -0 -r -n 1 -P "$jobs" sh -c '
    rel=${4#"$1"/}
    out=$2/${rel%.ase}.smf
    mkdir -p "$(dirname "$out")"
    "$3" "$4" "$out" > "${out%.smf}.log" || { echo "convert-tree: failed: $4 (see ${out%.smf}.log)" >&2; exit 1; }
  ' convert "$src" "$dst" "$facetor" ||
  { echo "convert-tree: some conversions failed" >&2; exit 1; }
