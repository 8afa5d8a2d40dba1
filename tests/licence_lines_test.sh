#!/bin/sh
# SPDX-License-Identifier: MIT
# tools/check-licence-lines on a small tree that is not a git checkout (as
# an unpacked source tarball is): it checks every file there, passes when
# each source and script file has the SPDX line, fails naming a file that
# lacks it, and leaves out the fixtures and a build folder inside the tree.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "licence_lines_test: $*"; exit 1; }

tree=$work/unpacked
mkdir -p "$tree/tools" "$tree/src" "$tree/tests/fixtures" "$tree/build/generated" "$tree/.ci"
cp "$top/tools/check-licence-lines" "$tree/tools/"
spdx='// SPDX-License-Identifier: MIT'
printf '%s\nint f();\n' "$spdx" > "$tree/src/a.hpp"
printf '#!/bin/sh\n# SPDX-License-Identifier: MIT\n' > "$tree/.ci/run"
printf 'no licence line\n' > "$tree/README.md"
printf 'int fixture;\n' > "$tree/tests/fixtures/fixture.cpp"
: > "$tree/build/CMakeCache.txt"
printf 'int generated;\n' > "$tree/build/generated/version.hpp"

out=$("$tree/tools/check-licence-lines" 2>&1) || fail "failed on a tree whose files all carry the line: $out"
case $out in
  *"all 3 source and script files"*"not a git checkout"*) ;;
  *) fail "did not say what it checked, or counted other files: $out" ;;
esac

printf 'int g();\n' > "$tree/src/b.cpp"
if out=$("$tree/tools/check-licence-lines" 2>&1); then fail "passed with src/b.cpp lacking the line: $out"; fi
[ "$out" = "no SPDX line: src/b.cpp" ] || fail "did not name exactly src/b.cpp: $out"
echo "licence_lines_test: a tree without git is checked, and a missing line is named"
