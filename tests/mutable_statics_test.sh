#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library keeps no mutable state of its own: every conversion's state
# lives in its Conversion object.  Lists each object of the project's
# namespaces that sits in a writable data section (.data, .bss and their
# thread-local forms; .data.rel.ro is read-only after start-up) of the
# library, and fails on any but the signal guard (its table of temporary
# files, one slot per output being written, and the actions it replaced),
# which a signal handler must find without a pointer from anywhere.
#   tests/mutable_statics_test.sh libfacetor.a
set -euo pipefail
lib=$1
command -v objdump >/dev/null || { echo "SKIP: no objdump to read $lib"; exit 77; }
allowed='facetor::io::\(anonymous namespace\)::signal_guard$'
found=$(objdump -tC "$lib" | awk '
  { sec = ""; for (i = 1; i <= NF; i++) if ($i ~ /^\.(bss|data|tbss|tdata)/) { sec = $i; break } }
  sec != "" && sec !~ /^\.data\.rel\.ro/ && /facetor::/ {
    split($0, parts, "\t"); name = parts[2]; sub(/^[0-9a-f]+ +/, "", name); print sec " " name }')
[ -n "$found" ] && echo "writable data of the library:" && echo "$found"
bad=$(printf '%s\n' "$found" | grep -Ev "^$" | grep -Ev "$allowed" || true)
if [ -n "$bad" ]; then
  echo "FAIL: mutable objects in static storage outside the signal guard:"
  echo "$bad"
  exit 1
fi
echo "no mutable static data in $lib but the signal guard's"
