#!/bin/sh
# SPDX-License-Identifier: MIT
# Configuring on a machine without what the tests need (GoogleTest hidden
# from find_package, or nlohmann's headers pointed at an empty folder): by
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

# With both there, the default configures the tests, and says nothing about them.
configure found || fail "the configure with everything there failed: $(cat "$work/found.out")"
if grep -q 'tests off' "$work/found.out"; then fail "said the tests are off with everything there"; fi
targets found
grep -q "facetor_tests" "$work/found.targets" || fail "the tests were not configured with everything there"
echo "configure_without_tests_test: the programs configure alone, the tests are off with a hint, ON fails with it"
