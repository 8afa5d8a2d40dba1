// SPDX-License-Identifier: MIT
// facetor-check's run: the command line, a report per file, the status.
//
//   facetor-check [--json] FILE.ase...
//
// Status: 0 when the SMF of every file will hold every entry, 1 when any
// warning was given, 2 when a file cannot be read or on a usage error (the
// highest over all files).
#pragma once

#include "io/byte_sink.hpp"

namespace facetor::check {

// Reports go to `out`, usage errors to `err`; both are flushed before it
// returns.
int run_check(int argc, const char* const* argv, io::ByteSink& out, io::ByteSink& err);

}  // namespace facetor::check
