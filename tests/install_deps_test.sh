#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's first command installs what building every program needs,
# and its test command is the one CI runs:
# each Debian package that a configure message names when it leaves a
# program (or the pictures' compression) out is one that
# `tools/install-deps --only-build` installs, and the README runs that
# command before the example's build.  A package added to a build.cmake
# and forgotten in install-deps fails here, not on a new user's machine.
#   tests/install_deps_test.sh SOURCE_DIR
set -euo pipefail
src=$1
fail() { echo "FAIL: $*"; exit 1; }
listed=$("$src/tools/install-deps" --list --only-build)
# Debian package names in the messages that leave something out; the
# Windows cross build's own packages are named after a ';' and kept out.
# A message may go on over several lines: each is joined up to its ')'.
named=$(awk '/message\(STATUS "Facetor: / { m = $0; while (m !~ /\)[ \t]*$/ && (getline l) > 0) m = m " " l; print m }' \
    "$src"/src/*/build.cmake "$src/CMakeLists.txt" | grep 'not built\|uncompressed' |
  sed -e 's/;.*//' | grep -o '([a-z0-9.+-]*-dev\b' | tr -d '(' | sort -u)
[ -n "$named" ] || fail "no configure message names a package: the pattern no longer matches the build files"
for p in $named; do
  grep -qx "$p" <<< "$listed" || fail "$p is named by the configure but not installed by tools/install-deps --only-build"
done
# The first command of the README's Quick start block.
first=$(awk '/^## Quick start/ { q = 1 } q && /^```sh$/ { on = 1; next } on && !/^#/ { print; exit }' "$src/README.md")
case "$first" in
  "tools/install-deps --only-build && cmake --workflow --preset example") ;;
  *) fail "the README's first command does not install the build packages before building: $first" ;;
esac
# The README's test command (the block's last command) is what CI runs, as it stands.
test_command=$(awk '/^## Quick start/ { q = 1 } q && /^```sh$/ { on = 1; next } on && /^```$/ { exit } on && !/^#/ && NF { c = $0 } END { print c }' "$src/README.md")
[ -f "$src/.ci/run" ] || { echo "install_deps: no .ci/run beside the README, its test command not compared"; exit 0; }
grep -qxF "$test_command" "$src/.ci/run" || fail "the README's test command is not a line of .ci/run: $test_command"
echo "install_deps: $(wc -w <<< "$named") packages named by the configure, each installed by --only-build"
