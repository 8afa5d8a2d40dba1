// SPDX-License-Identifier: MIT
#include "driver/conversion_run.hpp"
#include "io/console.hpp"
#include "io/platform.hpp"

// The console's block and the run live in static storage: a run needs no
// memory for its log or its texture table, so even one that finds no memory
// at all can say so.
namespace {
facetor::io::Console console;
facetor::Conversion run;
}  // namespace

#ifdef _WIN32
// The wide-character entry, so that paths outside the ANSI code page reach
// the program intact; inside it they are UTF-8, as on every other system.
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
    const char* const* args = facetor::io::utf8_arguments(argc, argv);
    if (args == nullptr) return -1;
    return facetor::driver::run_conversion(argc, args, run, console);
}
#else
int main(int argc, char** argv) {
    if (!facetor::io::claim_standard_descriptors()) console.fail();
    // A log reader that quits, or an output past the file size limit, is a
    // failed write reported at the end of the run, not the end of the process.
    facetor::io::take_write_signals_as_errors();
    return facetor::driver::run_conversion(argc, argv, run, console);
}
#endif
