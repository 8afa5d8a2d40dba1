#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# No pipe in the project's scripts ends in a reader that may stop before its
# input does: grep -q/-l/-L/-m, head with a count, read.  Such a reader
# exits at its first match while the writer is still writing; the writer
# then dies of SIGPIPE and, under `set -o pipefail`, the whole pipeline
# fails now and then (tests/check_windows_package.sh's `crlf FILE | grep -q`
# failed one run in a few).  Give the reader a file or a here-string, count
# with grep -c, or end the input first (find -quit, sed -n 1,Np).  (cmp -s
# stops early only where it fails anyway, so it may read a pipe.)
#   tests/script_pipes_test.sh [SCRIPT...]   (default: every script of the tree)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if [ $# -eq 0 ]; then
  for f in .ci/run tools/* tests/*.sh tests/*/*.sh bench/*.sh examples/*.sh fuzz/*.sh; do
    [ -f "$f" ] && IFS= read -r first < "$f" && case $first in '#!'*sh) set -- "$@" "$f" ;; esac
  done
fi
[ $# -gt 0 ] || { echo "script_pipes_test: no scripts found under $top"; exit 1; }

# Only where pipefail is on (from a `set -o pipefail` or `set -euo pipefail`
# to a `set +o pipefail`): without it a pipeline's status is its reader's,
# which is what such a test means.  A line continued with a backslash or a
# trailing `|` is read with the next one; whole-line comments are left out.
# A pipe is a `|` that is not part of `||`, followed by the reader with its
# options.
# (Built from pieces, so that this line holds no such pipe itself.)
quiet='grep([ \t]+-[A-Za-z]+)*[ \t]+-[A-Za-z]*[qlLm]' long='grep[ \t].*--(quiet|silent|max-count|files-with)'
counted='head([ \t]+-[nc])?[ \t]+\+?[0-9"$]' bare='head[ \t]*($|[|;)])' one='read\b'
early="($quiet|$long|$counted|$bare|$one)"
found=0
for f in "$@"; do
  hits=$(awk '
    /^[ \t]*#/ { next }
    /^[ \t]*set[ \t]+-[a-z]*o[ \t]+pipefail/ { on = 1; next }
    /^[ \t]*set[ \t]+\+o[ \t]+pipefail/ { on = 0; next }
    !on { held = ""; next }
    { line = held $0; held = "" }
    line ~ /(\\|[^|]\|)[ \t]*$/ { sub(/\\[ \t]*$/, "", line); held = line " "; next }
    { print FNR ": " line }' "$f" | grep -E "(^|[^|])\|&?[ \t]*(sudo[ \t]+)?$early" || true)
  if [ -n "$hits" ]; then
    echo "$f: a pipe into a reader that may stop before its input ends:"
    echo "$hits"
    found=1
  fi
done
[ "$found" = 0 ] || exit 1
echo "script_pipes_test: $# scripts, no pipe into a reader that stops early"
