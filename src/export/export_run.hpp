// SPDX-License-Identifier: MIT
// facetor-export's run: the command line, reading the input (an ASE file
// read exactly as facetor reads it, or an SMF that facetor wrote), writing
// the chosen format, the messages and the status.
//
//   facetor-export [-f FORMAT] [--ascii] [--up y|z] IN OUT
//
// Status: 0 exported in full, 1 exported with warnings (faces or vertices
// left out, an ASE of several objects), 2 nothing written (a usage error, an
// input that cannot be read or is no valid SMF, an output that cannot be
// written).
#pragma once

#include "io/byte_sink.hpp"

namespace facetor::exporting {

// The summary goes to `out`, errors and warnings to `err`; both are flushed
// before it returns.
int run_export(int argc, const char* const* argv, io::ByteSink& out, io::ByteSink& err);

}  // namespace facetor::exporting
