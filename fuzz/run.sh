#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets and runs one (FUZZ_TARGET: fuzz_convert, the
# readers, writer and facetor-check's reports, by default; fuzz_program, the
# whole program's path with its output file and signal guard, in a temporary
# folder; fuzz_scene, the scene reader and the rewriting of its objects, in
# memory) for a bounded time (FUZZ_SECONDS, default 120) from a seed corpus
# of the test fixtures (ASE and SMF), the bundled example
# and, when present, the real exports in FACETOR_CORPUS_DIR (the CMake cache
# variable; set it in the environment to configure another folder).  Inputs that
# once crashed are kept in fuzz/regressions/ and replayed first.  Exits
# non-zero on any finding; the crashing input is left in build-fuzz/findings/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
seconds=${FUZZ_SECONDS:-120}
cd "$top"

cmake --preset fuzz ${FACETOR_CORPUS_DIR:+"-DFACETOR_CORPUS_DIR=$FACETOR_CORPUS_DIR"} >/dev/null
cmake --build --preset fuzz >/dev/null
fuzzer=$top/build-fuzz/fuzz/${FUZZ_TARGET:-fuzz_convert}
corpus=$(sed -n 's/^FACETOR_CORPUS_DIR:PATH=//p' "$top/build-fuzz/CMakeCache.txt")

# fuzz_program sets a file size limit of its own and takes SIGXFSZ as a
# failed write, as facetor does; libFuzzer must leave that signal alone
# (-handle_xfsz=0).
# Sanitizers: a huge count must fail to allocate (as in the program), not
# abort.  Arrays above 2 GiB are refused outright, so that the fuzzer drives
# such counts down the allocation-failure path: an array that is granted costs
# AddressSanitizer an eighth of its size in shadow memory when it is freed,
# and a few of those would reach the RSS limit and count as a finding.
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:max_allocation_size_mb=2048
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

regressions=()
for f in "$here"/regressions/*; do [ "${f##*/}" = README.md ] || regressions+=("$f"); done
if [ ${#regressions[@]} -gt 0 ]; then
  "$fuzzer" -rss_limit_mb=4096 -malloc_limit_mb=1000000 -handle_xfsz=0 "${regressions[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$top/build-fuzz/findings"
cp "$top"/tests/fixtures/*.ase "$top"/tests/fixtures/*.smf "$top"/tests/export/fixtures/*.smf "$top"/examples/*.ase \
  "$work/corpus/"
if [ -d "$corpus" ]; then
  cp "$corpus"/*.ase "$work/corpus/"
else
  echo "fuzz/run.sh: no corpus at $corpus; seeding from the project's own fixtures only"
fi

"$fuzzer" "$work/corpus" \
  -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -malloc_limit_mb=1000000 \
  -max_len=65536 -handle_xfsz=0 -print_final_stats=1 -dict="$here/ase.dict" \
  -artifact_prefix="$top/build-fuzz/findings/" >"$work/fuzz.log" 2>&1 && status=0 || status=$?
# The last progress line (executions, coverage) and the final statistics;
# everything after a report when there is one.
grep -E '^#[0-9]+' "$work/fuzz.log" | tail -n 1
grep -E '^stat::|^Done' "$work/fuzz.log" || true
[ "$status" -eq 0 ] || grep -v -E '^#[0-9]+|NEW_FUNC' "$work/fuzz.log" | tail -n 60
if ls "$top"/build-fuzz/findings/* >/dev/null 2>&1; then
  echo "fuzz/run.sh: findings in build-fuzz/findings/"; exit 1
fi
exit "$status"
