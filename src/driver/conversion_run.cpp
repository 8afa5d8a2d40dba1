// SPDX-License-Identifier: MIT
#include "driver/conversion_run.hpp"

#include "driver/version.hpp"

namespace facetor::driver {
namespace {

int convert(int argc, const char* const* argv, Conversion& run, io::ByteSink& log) {
    log.print(program_name, " v", version_major, '.', version_minor, " | ", "ASE to SMF mesh converter\n");
    // Two paths and at most one more argument, which is accepted and ignored.
    if (argc != 3 && argc != 4) {
        log.print("Usage: facetor [infile.ase] [outfile.smf]\n");
        return 0;
    }
    const char* input = argv[1];
    const char* output = argv[2];

    const LoadResult loaded = load_ase_file(run, input, log);
    switch (loaded.status) {
        case LoadStatus::complete:
            break;
        case LoadStatus::unreadable:
            log.print("** Could not read ", input, " **\n");
            return -1;
        case LoadStatus::out_of_memory:
            log.print("** Could not allocate ", loaded.unallocated_count.view(), " **\n");
            return -1;
    }
    // The input is closed by now, so the same path may be given for both.
    if (write_smf_file(run, output, log) != no_cause) {
        log.print("** Could not write ", output, " **\n");
        return -1;
    }
    model::release_mesh_arrays(run.model);
    log.print(input, " successfully converted to ", output, '\n');
    return 0;
}

}  // namespace

int run_conversion(int argc, const char* const* argv, Conversion& run, io::ByteSink& log) {
    const int status = convert(argc, argv, run, log);
    return log.flush() == io::no_cause ? status : -1;
}

}  // namespace facetor::driver
