#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library as another project gets it: installs the development
# component of the build into a scratch prefix, builds a small program of
# its own against it with find_package(facetor), and checks that its
# conversion of the example is byte for byte what facetor writes.
#   tests/library_package_test.sh BUILD_DIR FACETOR EXAMPLE.ase [CXXFLAGS [LDFLAGS]]
# The flags are the build's own, so that a library built with sanitizers
# links with their runtimes.
set -euo pipefail
build=$1 facetor=$2 example=$3 cxxflags=${4:-} ldflags=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --component development --prefix "$work/prefix" >/dev/null
[ -f "$work/prefix/include/facetor/facetor/facetor.hpp" ] || { echo "FAIL: front door header not installed"; exit 1; }
mkdir "$work/user"
cat > "$work/user/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(user LANGUAGES CXX)
find_package(facetor 1.5 REQUIRED)
add_executable(user main.cpp)
target_link_libraries(user PRIVATE facetor::facetor)
CMAKE
cat > "$work/user/main.cpp" <<'CPP'
#include <memory>
#include <unistd.h>
#include "facetor/facetor.hpp"
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    static char block[1 << 16];
    facetor::ByteSink log(STDOUT_FILENO, block, sizeof block);
    auto run = std::make_unique<facetor::Conversion>();
    if (facetor::load_ase_file(*run, argv[1], log).status != facetor::LoadStatus::complete) return 1;
    const facetor::Cause written = facetor::write_smf_file(*run, argv[2], log);
    return log.flush() == facetor::no_cause && written == facetor::no_cause ? 0 : 1;
}
CPP
cmake -S "$work/user" -B "$work/user/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$work/user/build" >/dev/null
"$work/user/build/user" "$example" "$work/user.smf" > "$work/user.log"
"$facetor" "$example" "$work/facetor.smf" > /dev/null
cmp "$work/user.smf" "$work/facetor.smf" || { echo "FAIL: the library's SMF differs from facetor's"; exit 1; }
grep -q "^ASE Read Complete.$" "$work/user.log" || { echo "FAIL: no reading log"; exit 1; }
echo "find_package(facetor) builds a program whose SMF is facetor's"
