#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's Quick start commands (the block after "After the first
# command"), run from the top of the clone with this build's programs in
# place of build/: they leave no file in the clone that git does not ignore.
#   tests/quick_start_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
src=$1 bin=$2
command -v git > /dev/null && git -C "$src" rev-parse --git-dir > /dev/null 2>&1 ||
  { echo "SKIP: $src is no git clone"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk '/^After the first command/ { found = 1 } found && /^```sh$/ { on = 1; next } on && /^```$/ { exit } on' \
  "$src/README.md" > "$work/commands.sh"
[ -s "$work/commands.sh" ] || { echo "FAIL: no Quick start commands in README.md"; exit 1; }
grep -q '^build/' "$work/commands.sh" || { echo "FAIL: the Quick start commands do not run build/'s programs"; exit 1; }
before=$(git -C "$src" status --porcelain --untracked-files=all)
# The programs are this build's; what the commands write below build/ goes to a scratch folder.
sed -e "s|^build/\([a-z-]*\) |\"$bin/\1\" |" -e "s| build/| $work/build/|g" "$work/commands.sh" > "$work/run.sh"
mkdir -p "$work/build"
(cd "$src" && sh "$work/run.sh" > "$work/output" 2>&1) || true  # the corpus's losses give status 1
after=$(git -C "$src" status --porcelain --untracked-files=all)
[ "$before" = "$after" ] || { echo "FAIL: the Quick start commands left files in the clone:"; diff <(echo "$before") <(echo "$after") || true; exit 1; }
echo "quick_start: $(wc -l < "$work/commands.sh") commands, nothing left in the clone"
