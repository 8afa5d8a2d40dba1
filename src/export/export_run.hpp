// SPDX-License-Identifier: MIT
// facetor-export's run: the command line, reading the input (an ASE file
// read exactly as facetor reads it, or an SMF that facetor wrote), writing
// the chosen format, the messages and the status.
//
//   facetor-export [-f FORMAT] [--ascii] [--up y|z] [--view VIEW] IN OUT
//
// Status (report/verdict.hpp): 0 exported in full, 1 written but something
// of the input is not in it: for an ASE input exactly facetor-check's
// verdict on it (the mesh written is facetor's), and faces or vertices that
// the format cannot hold; 2 nothing written (a usage error, an input that
// cannot be read, is no ASE text or no valid SMF, an output that is the
// input itself under any name or cannot be written; out of memory, through
// the entry, program/entry.hpp).
#pragma once

#include "program/entry.hpp"

namespace facetor::exporting {

// The summary goes to standard output, errors and warnings to standard
// error; both are flushed before it returns.
int run_export(int argc, const char* const* argv, program::Streams streams);

}  // namespace facetor::exporting
