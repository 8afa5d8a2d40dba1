// SPDX-License-Identifier: MIT
// The command lines of facetor-split and facetor-merge:
//
//     facetor-split [--repair] IN.ase OUTDIR
//     facetor-merge [--repair] IN.ase OUT.ase
//
// Both print their messages (rewrite/rewrite.hpp) on standard error, each
// "PROG: FILE: what", and nothing on standard output but their help and
// version when asked.  Status 0 when everything was carried, 1 when
// something could not be, 2 when they failed or the command line is wrong.
#pragma once

#include "program/entry.hpp"

namespace facetor::split {

enum class Command { split, merge };

int run_rewrite(Command command, int argc, const char* const* argv, program::Streams streams);

}  // namespace facetor::split
