#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds one fuzz target and runs it for a bounded time.
#
#   FUZZ_TARGET   which target (default fuzz_convert):
#                   fuzz_convert   facetor's reading, its SMF and facetor-check's report, in memory
#                   fuzz_scene     the scene reader (brace reading), the rewriting of its objects, the asset
#                   fuzz_merge     facetor-merge's merging (a memory file into the null device)
#                   fuzz_smf       facetor-export's strict SMF reader and the export writers
#                   fuzz_pictures  the pictures (SVG, PNG, thumbnail), small
#                   fuzz_page      the report page, with the rows facetor-tree keeps
#                   fuzz_manifest  facetor-tree's manifest reader (DST/manifest.json)
#                   fuzz_plan      facetor-tree's plan, the part that looks at no file
#                   fuzz_program   the whole program's path through real files
#   FUZZ_SECONDS  how long (default 120)
#
# Seeds: the project's fixtures and example for the target's grammar, the
# real exports in FACETOR_CORPUS_DIR (the CMake cache variable, by default
# ../shared/corpus/ase; set it in the environment to configure another
# folder) for the ASE targets, the SMF that facetor writes of the ASE seeds
# for fuzz_smf, and fuzz/seeds/.  Each target has its dictionary (fuzz/*.dict)
# and an input length that keeps it fast: the ASE targets read inputs of up
# to 4 KiB in memory (the readers' paths are all within a few lines; longer
# inputs only make each run slower), fuzz_plan up to 1 KiB (a few dozen
# names), fuzz_program up to 64 KiB.
#
# Inputs that once made a target fail are kept in fuzz/regressions/TARGET/
# and replayed first.  Exits non-zero on any finding; the input is left in
# build-fuzz/findings/TARGET/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
seconds=${FUZZ_SECONDS:-120}
target=${FUZZ_TARGET:-fuzz_convert}
cd "$top"

# target: dictionaries, the longest input, the seeds' kinds
case $target in
  fuzz_convert | fuzz_scene | fuzz_merge | fuzz_pictures) dicts="ase" max_len=4096 seeds="ase" ;;
  fuzz_page) dicts="ase row" max_len=4096 seeds="ase page" ;;
  fuzz_smf) dicts="smf" max_len=16384 seeds="smf" ;;
  fuzz_manifest) dicts="json" max_len=65536 seeds="manifest" ;;
  fuzz_plan) dicts="plan" max_len=1024 seeds="plan" ;;
  fuzz_program) dicts="ase" max_len=65536 seeds="ase" ;;
  *) echo "fuzz/run.sh: no target $target (see the list at the top of fuzz/run.sh)" >&2; exit 2 ;;
esac

cmake --preset fuzz ${FACETOR_CORPUS_DIR:+"-DFACETOR_CORPUS_DIR=$FACETOR_CORPUS_DIR"} >/dev/null
tools=()
[ "$seeds" != smf ] || tools=(facetor)
cmake --build --preset fuzz --target "$target" "${tools[@]}" >/dev/null
fuzzer=$top/build-fuzz/fuzz/$target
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
limits=(-rss_limit_mb=4096 -malloc_limit_mb=1000000 -handle_xfsz=0 -max_len="$max_len")

findings=$top/build-fuzz/findings/$target
mkdir -p "$findings"
regressions=()
for f in "$here/regressions/$target"/*; do [ -f "$f" ] && regressions+=("$f"); done
if [ ${#regressions[@]} -gt 0 ]; then
  "$fuzzer" "${limits[@]}" -timeout=20 "${regressions[@]}"  # a slow input fails too, as in the run below
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
for kind in $seeds; do
  case $kind in
    ase)
      cp "$top"/tests/fixtures/*.ase "$top"/examples/*.ase "$work/corpus/"
      if [ -d "$corpus" ]; then
        cp "$corpus"/*.ase "$work/corpus/"
      else
        echo "fuzz/run.sh: no corpus at $corpus; seeding from the project's own fixtures only"
      fi ;;
    smf)
      cp "$top"/tests/fixtures/*.smf "$top"/tests/export/fixtures/*.smf "$work/corpus/"
      # facetor's own SMF of every ASE fixture and example: what the reader is for.
      for f in "$top"/tests/fixtures/*.ase "$top"/examples/*.ase; do
        ASAN_OPTIONS=detect_leaks=0 "$top/build-fuzz/facetor" "$f" "$work/corpus/${f##*/}.smf" >/dev/null 2>&1 || true
      done ;;
    page | manifest | plan) cp "$here/seeds/$kind"/* "$work/corpus/" ;;
  esac
done
chmod -R u+w "$work/corpus"
for d in $dicts; do cat "$here/$d.dict"; done >"$work/dict"

"$fuzzer" "$work/corpus" "${limits[@]}" \
  -max_total_time="$seconds" -timeout=20 -print_final_stats=1 -dict="$work/dict" \
  -artifact_prefix="$findings/" >"$work/fuzz.log" 2>&1 && status=0 || status=$?
# The last progress line (executions, coverage, executions per second) and
# the final statistics; everything after a report when there is one.
echo "$target:"
grep -E '^#[0-9]+' "$work/fuzz.log" | tail -n 1
grep -E '^stat::|^Done' "$work/fuzz.log" || true
[ "$status" -eq 0 ] || grep -v -E '^#[0-9]+|NEW_FUNC' "$work/fuzz.log" | tail -n 60
if ls "$findings"/* >/dev/null 2>&1; then
  echo "fuzz/run.sh: findings in $findings/"; exit 1
fi
exit "$status"
