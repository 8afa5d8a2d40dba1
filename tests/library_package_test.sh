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
[ -f "$work/prefix/include/facetor/facetor.hpp" ] || { echo "FAIL: front door header not installed"; exit 1; }
# One name in the caller's include path: no room of ours at its top, and
# every installed header includes the others through the prefix.
tops=$(cd "$work/prefix/include" && ls)
[ "$tops" = facetor ] || { echo "FAIL: include/ holds more than facetor/: $tops"; exit 1; }
if grep -rn '#include "' "$work/prefix/include"; then echo "FAIL: an installed header includes by a source-tree path"; exit 1; fi
mkdir "$work/user"
cat > "$work/user/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(user LANGUAGES CXX)
find_package(facetor 1.5 REQUIRED)
add_executable(user main.cpp)
target_include_directories(user PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(user PRIVATE facetor::facetor)
CMAKE
# Headers of the caller's own with the names of two of the library's rooms,
# found first on its include path: the library's headers must not take them.
mkdir "$work/user/io" "$work/user/text"
printf '#pragma once\ninline int callers_sink() { return 1; }\n' > "$work/user/io/byte_sink.hpp"
printf '#pragma once\ninline int callers_format() { return 2; }\n' > "$work/user/text/number_format.hpp"
cat > "$work/user/main.cpp" <<'CPP'
#include <cstdio>
#include <memory>
#include <string>
#include <facetor/facetor.hpp>
#include "io/byte_sink.hpp"
#include "text/number_format.hpp"
int main(int argc, char** argv) {
    if (argc != 3 || callers_sink() + callers_format() != 3) return 2;
    static char block[1 << 16];
    std::string collected;  // the log in memory, then on standard output
    facetor::ByteSink log(facetor::io::string_writer(collected), block, sizeof block);
    auto run = std::make_unique<facetor::Conversion>();
    // The input through a byte source over an open FILE*.
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) return 1;
    facetor::ByteSource source;
    if (source.open_reader(facetor::io::file_reader(in)) != facetor::no_cause) return 1;
    if (facetor::load_ase(*run, source, log).status != facetor::LoadStatus::complete) return 1;
    std::fclose(in);
    const facetor::Cause written = facetor::write_smf_file(*run, argv[2], log);
    if (log.flush() != facetor::no_cause) return 1;
    std::fwrite(collected.data(), 1, collected.size(), stdout);
    return written == facetor::no_cause ? 0 : 1;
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
