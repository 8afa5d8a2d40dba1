// SPDX-License-Identifier: MIT
#include "driver/conversion_run.hpp"

#include "convert/convert.hpp"

namespace facetor::driver {
namespace {

int run_once(int argc, const char* const* argv, Conversion& run, io::ByteSink& log) {
    convert::log_banner(log);
    // Two paths and at most one more argument, which is accepted and ignored.
    if (argc != 3 && argc != 4) {
        log.print("Usage: facetor [infile.ase] [outfile.smf]\n");
        return 0;
    }
    const char* input = argv[1];
    const char* output = argv[2];
    const LoadResult loaded = load_ase_file(run, input, log);
    return convert::write_loaded(run, loaded, input, output, log) == convert::End::converted ? 0 : -1;
}

}  // namespace

int run_conversion(int argc, const char* const* argv, Conversion& run, io::ByteSink& log) {
    const int status = run_once(argc, argv, run, log);
    return log.flush() == io::no_cause ? status : -1;
}

}  // namespace facetor::driver
