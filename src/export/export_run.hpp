// SPDX-License-Identifier: MIT
// facetor-export's run: the command line, reading the input (an ASE file
// read exactly as facetor reads it, or an SMF that facetor wrote), writing
// the chosen format, the messages and the status.
//
//   facetor-export [-f FORMAT] [--ascii] [--up y|z] [--view VIEW] IN OUT
//
// Status: 0 exported in full, 1 exported with warnings (faces or vertices
// left out, an ASE of several objects), 2 nothing written (a usage error, an
// input that cannot be read or is no valid SMF, an output that cannot be
// written; out of memory, through the entry, program/entry.hpp).
#pragma once

#include "program/entry.hpp"

namespace facetor::exporting {

// The summary goes to standard output, errors and warnings to standard
// error; both are flushed before it returns.
int run_export(int argc, const char* const* argv, program::Streams streams);

}  // namespace facetor::exporting
