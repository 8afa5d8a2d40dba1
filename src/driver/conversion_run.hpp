// SPDX-License-Identifier: MIT
// One conversion run: banner, argument test, read, write, release, outcome.
#pragma once

#include "facetor/facetor.hpp"

namespace facetor::driver {

// Runs the program on an argument vector (element 0 the program's path) and
// returns its exit status, 0 or -1.  Every message goes to `log`, which is
// flushed before the run returns.  A log that could not be written in full
// makes the status -1 whatever the conversion did: the caller would
// otherwise take a run it could not follow for a success.  (An SMF that was
// written stays: it is complete and correct.)  `run` is a new Conversion: its whole
// life is this one conversion.
int run_conversion(int argc, const char* const* argv, Conversion& run, io::ByteSink& log);

}  // namespace facetor::driver
