// SPDX-License-Identifier: MIT
// facetor-check's run: the command line, a report per file, the status.
//
//   facetor-check [--json | --html] FILE.ase...
//
// Status: 0 when the SMF of every file will hold every entry, 1 when any
// warning was given, 2 when a file cannot be read, the report cannot be
// written or on a usage error (the highest over all files).  Out of memory
// ends the process through the program's entry (program/entry.hpp).
#pragma once

#include "program/entry.hpp"

namespace facetor::check {

// Reports go to standard output, usage errors to standard error; both are
// flushed before it returns.
int run_check(int argc, const char* const* argv, program::Streams streams);

}  // namespace facetor::check
