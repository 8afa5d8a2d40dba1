// One conversion run: banner, argument test, read, write, release, outcome.
#pragma once

#include "io/byte_sink.hpp"

namespace facetor::driver {

// Runs the program on an argument vector (element 0 the program's path) and
// returns its exit status, 0 or -1.  Every message goes to `log`, which the
// caller flushes.
int run_conversion(int argc, const char* const* argv, io::ByteSink& log);

}  // namespace facetor::driver
