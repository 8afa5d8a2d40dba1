#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Converts every test fixture, the example and (when present) every file of
# the corpus (FACETOR_CORPUS_DIR in the Linux build's CMake cache) with the
# Linux build and with the Windows build under
# wine, and fails unless both wrote the same SMF bytes and the same log (the
# Windows console log ends its lines in CR LF; that is the only difference
# allowed).
#   tests/compare_windows_outputs.sh [linux-facetor] [windows-facetor.exe]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
linux=$(realpath "${1:-$top/build/facetor}")
windows=$(realpath "${2:-$top/build-windows/facetor.exe}")
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inputs=("$top"/tests/fixtures/*.ase "$top"/examples/*.ase)
corpus=$(sed -n 's/^FACETOR_CORPUS_DIR:PATH=//p' "$(dirname "$linux")/CMakeCache.txt" 2>/dev/null || true)
if [ -n "$corpus" ] && [ -d "$corpus" ]; then
  inputs+=("$corpus"/*.ase)
else
  echo "compare_windows_outputs: no corpus at '${corpus}'; comparing the project's own files only"
fi

failed=0
for f in "${inputs[@]}"; do
  cp "$f" "$work/in.ase"
  (cd "$work" && "$linux" in.ase linux.smf > linux.log) && ls=0 || ls=$?
  (cd "$work" && "$wine" "$windows" in.ase windows.smf > windows.raw) && ws=0 || ws=$?
  tr -d '\r' < "$work/windows.raw" | sed 's/windows\.smf/linux.smf/' > "$work/windows.log"
  if [ "$ls" != "$ws" ]; then
    echo "DIFFERENT STATUS $ls / $ws: $f"; failed=1
  elif [ -f "$work/linux.smf" ] && ! cmp -s "$work/linux.smf" "$work/windows.smf"; then
    echo "DIFFERENT SMF: $f"; failed=1
  elif ! cmp -s "$work/linux.log" "$work/windows.log"; then
    echo "DIFFERENT LOG: $f"; failed=1
  fi
  rm -f "$work"/*.smf "$work"/*.log "$work/windows.raw"
done
echo "compare_windows_outputs: ${#inputs[@]} files, $([ $failed = 0 ] && echo 'all identical' || echo 'differences found')"
exit $failed
