#!/bin/sh
# SPDX-License-Identifier: MIT
# Converts every ASE file below SRC into the mirror tree DST, with logs: see facetor-tree(1).
# Runs the program FACETOR_TREE names, else the facetor-tree on PATH, else,
# in a clone, the one the build made (build/facetor-tree beside examples/).
tree=${FACETOR_TREE:-}
if [ -z "$tree" ]; then
  tree=facetor-tree
  built=$(dirname "$0")/../build/facetor-tree
  if ! command -v facetor-tree > /dev/null 2>&1 && [ -x "$built" ]; then tree=$built; fi
fi
exec "$tree" --log "$@"
