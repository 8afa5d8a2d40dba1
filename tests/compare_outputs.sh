#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Converts every test fixture, the example and (when present) every file of
# the corpus (FACETOR_CORPUS_DIR in the native build's CMake cache) with the
# native build and with another build run through RUNNER (wine for Windows,
# qemu for another processor), and fails unless both give the same SMF
# bytes, the same log and the same status; facetor-check's report and status
# are compared the same way.  With --crlf-log the other build's console ends
# its lines in CR LF (Windows' text convention), the one difference allowed.
#   tests/compare_outputs.sh [--crlf-log] NATIVE_BUILD OTHER_BUILD RUNNER
#   tests/compare_outputs.sh --crlf-log build build-windows wine64
#   tests/compare_outputs.sh build build-linux-s390x qemu-s390x
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
crlf=0
if [ "${1:-}" = --crlf-log ]; then crlf=1; shift; fi
[ $# -eq 3 ] || { echo "usage: compare_outputs.sh [--crlf-log] NATIVE_BUILD OTHER_BUILD RUNNER" >&2; exit 2; }
native=$(realpath "$1")
other=$(realpath "$2")
# Debian's wine64 lives outside PATH, in /usr/lib/wine.
runner=$(command -v "$3" || { [ -x "/usr/lib/wine/$3" ] && echo "/usr/lib/wine/$3"; } || echo "$3")
command -v "$runner" >/dev/null || { echo "compare_outputs: no $3 to run the other build" >&2; exit 2; }
exe() { if [ -f "$1.exe" ]; then echo "$1.exe"; else echo "$1"; fi; }
n_facetor=$native/facetor n_check=$native/facetor-check
o_facetor=$(exe "$other/facetor") o_check=$(exe "$other/facetor-check")
export WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Under wine, one server for all the runs: a program started while the
# server of the previous one is still shutting down can fail to start (seen
# as a status of 1 or 127 before it ran), so wait for any earlier server to
# end, then keep one up until the comparison is done.
case $(basename "$runner") in
  wine*)
    wineserver=$(command -v wineserver || echo "$(dirname "$runner")/wineserver")
    "$wineserver" -w || true
    "$wineserver" -p
    trap 'rm -rf "$work"; "$wineserver" -k || true' EXIT
    ;;
esac
inputs=("$top"/tests/fixtures/*.ase "$top"/examples/*.ase)
corpus=$(sed -n 's/^FACETOR_CORPUS_DIR:PATH=//p' "$native/CMakeCache.txt" 2>/dev/null || true)
if [ -n "$corpus" ] && [ -d "$corpus" ]; then
  inputs+=("$corpus"/*.ase)
else
  echo "compare_outputs: no corpus at '${corpus}'; comparing the project's own files only"
fi
console() { if [ "$crlf" = 1 ]; then tr -d '\r'; else cat; fi; }
# Runs the other build's program in the work folder.  wine's loader now and
# then aborts at exit ("Inconsistency detected by ld.so: dl-fini.c", status
# 127) whatever the program did; neither facetor nor facetor-check ever exits
# with 127, so such a run is repeated once, and a second 127 counts.
run_other() {
  local out=$1; shift
  local status try
  for try in 1 2; do
    status=0
    (cd "$work" && "$runner" "$@" > "$out") || status=$?
    [ "$status" = 127 ] && [ "$try" = 1 ] || break
    echo "compare_outputs: $(basename "$runner") ended with 127, running it again: $*" >&2
  done
  return "$status"
}

failed=0
for f in "${inputs[@]}"; do
  cp "$f" "$work/in.ase"
  (cd "$work" && "$n_facetor" in.ase native.smf > native.log) && ns=0 || ns=$?
  run_other other.raw "$o_facetor" in.ase other.smf && os=0 || os=$?
  console < "$work/other.raw" | sed 's/other\.smf/native.smf/' > "$work/other.log"
  (cd "$work" && "$n_check" in.ase > native.check) && nc=0 || nc=$?
  run_other other.rawcheck "$o_check" in.ase && oc=0 || oc=$?
  console < "$work/other.rawcheck" > "$work/other.check"
  if [ "$ns" != "$os" ]; then
    echo "DIFFERENT STATUS $ns / $os: $f"; failed=1
  elif [ -f "$work/native.smf" ] && ! cmp -s "$work/native.smf" "$work/other.smf"; then
    echo "DIFFERENT SMF: $f"; failed=1
  elif ! cmp -s "$work/native.log" "$work/other.log"; then
    echo "DIFFERENT LOG: $f"; failed=1
  elif [ "$nc" != "$oc" ] || ! cmp -s "$work/native.check" "$work/other.check"; then
    echo "DIFFERENT CHECK ($nc / $oc): $f"; failed=1
  fi
  rm -f "$work"/*.smf "$work"/*.log "$work"/*.raw "$work"/*.check "$work/other.rawcheck"
done
echo "compare_outputs: ${#inputs[@]} files, $(basename "$other") through $(basename "$runner"): $([ $failed = 0 ] && echo 'all identical' || echo 'differences found')"
exit $failed
