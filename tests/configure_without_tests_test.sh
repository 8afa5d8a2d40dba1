#!/bin/sh
# SPDX-License-Identifier: MIT
# Configuring on a machine without what the tests need (GoogleTest hidden
# from find_package, or nlohmann's or stb's headers pointed at an empty
# folder): by
# default the programs are configured alone and one line says how to get
# the tests; asked for with -DFACETOR_BUILD_TESTS=ON, the configure fails
# with the same hint.
#   tests/configure_without_tests_test.sh CMAKE CXX_COMPILER GENERATOR
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cmake=$1
cxx=$2
generator=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "configure_without_tests_test: $*"; exit 1; }
mkdir "$work/empty"

configure() {  # configure BUILD_DIR ARGS...: status of the configure, its output in BUILD_DIR.out
  build=$1; shift
  "$cmake" -S "$top" -B "$work/$build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" "$@" > "$work/$build.out" 2>&1
}
# The build's targets, into BUILD_DIR.targets: searched in the file, since
# a pipe into grep -q can fail (tests/script_pipes_test.sh).
targets() { "$cmake" --build "$work/$1" --target help > "$work/$1.targets"; }

for case in "no-gtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON" "no-json -DFACETOR_JSON_HEADERS=$work/empty"; do
  set -- $case
  dir=$1
  what=$(case $dir in no-gtest) echo "GoogleTest (libgtest-dev)" ;; *) echo "nlohmann-json3-dev" ;; esac)
  configure "$dir" "$2" || fail "$dir: the configure failed: $(cat "$work/$dir.out")"
  [ "$(grep -c 'tests off' "$work/$dir.out")" = 1 ] || fail "$dir: not one line saying the tests are off: $(cat "$work/$dir.out")"
  line=$(grep 'tests off' "$work/$dir.out")
  case $line in
    *"$what"*"tools/install-deps"*) ;;
    *) fail "$dir: the line does not name $what and tools/install-deps: $line" ;;
  esac
  targets "$dir"
  for program in facetor facetor-check; do
    grep -q "[ .]$program\$" "$work/$dir.targets" || fail "$dir: no target $program: $(cat "$work/$dir.targets")"
  done
  if grep -q "facetor_tests" "$work/$dir.targets"; then fail "$dir: the tests were configured"; fi

  if configure "$dir-on" "$2" -DFACETOR_BUILD_TESTS=ON; then fail "$dir: -DFACETOR_BUILD_TESTS=ON configured without $what"; fi
  # (CMake wraps an error's text: read it as one line.)
  tr -s ' \n' '  ' < "$work/$dir-on.out" > "$work/$dir-on.line"
  grep -q "FACETOR_BUILD_TESTS is ON.*$what.*tools/install-deps" "$work/$dir-on.line" ||
    fail "$dir: the failing configure gives no hint: $(cat "$work/$dir-on.out")"
done

# Without stb's headers (libstb-dev): the programs that show a conversion
# are left out with one line naming the package, the tests are off, and
# facetor builds with the compiler, cmake and make alone.
configure no-stb "-DFACETOR_STB_HEADERS=$work/empty" || fail "no-stb: the configure failed: $(cat "$work/no-stb.out")"
[ "$(grep -c 'not built, no stb.*(libstb-dev)' "$work/no-stb.out")" = 1 ] ||
  fail "no-stb: not one line naming libstb-dev: $(cat "$work/no-stb.out")"
grep -q 'tests off, no .*libstb-dev' "$work/no-stb.out" || fail "no-stb: the tests are not off with the hint: $(cat "$work/no-stb.out")"
targets no-stb
grep -q "[ .]facetor\$" "$work/no-stb.targets" || fail "no-stb: no target facetor: $(cat "$work/no-stb.targets")"
for program in facetor-check facetor-export facetor-tree; do
  if grep -q "[ .]$program\$" "$work/no-stb.targets"; then fail "no-stb: $program configured without stb"; fi
done
"$cmake" --build "$work/no-stb" --target facetor > "$work/no-stb.build" 2>&1 || fail "no-stb: facetor did not build: $(cat "$work/no-stb.build")"
"$work/no-stb/facetor" "$top/examples/box.ase" "$work/box.smf" > /dev/null || fail "no-stb: the built facetor failed on the example"

# With everything there, the default configures the tests, and says nothing about them.
configure found || fail "the configure with everything there failed: $(cat "$work/found.out")"
if grep -q 'tests off' "$work/found.out"; then fail "said the tests are off with everything there"; fi
targets found
grep -q "facetor_tests" "$work/found.targets" || fail "the tests were not configured with everything there"
echo "configure_without_tests_test: the programs configure alone, the tests are off with a hint, ON fails with it;"
echo "  without stb, facetor builds and the programs that need stb are left out with a hint"
