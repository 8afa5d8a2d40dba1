#!/bin/sh
# SPDX-License-Identifier: MIT
# Converts every ASE file below SRC into the mirror tree DST, with logs: see facetor-tree(1).
exec "${FACETOR_TREE:-facetor-tree}" --log "$@"
