// SPDX-License-Identifier: MIT
#include "convert/convert.hpp"

#include "convert/version.hpp"

namespace facetor::convert {

// Finishes a conversion after its read: a failed load becomes its log line and its End, a complete
// one is written, logged and, unless kept, has its arrays released.
const char* const version_text = version::text;

void log_banner(io::ByteSink& log) {
    log.print(version::program_name, " v", version::major, '.', version::minor, " | ", "ASE to SMF mesh converter\n");
}

End write_loaded(Conversion& run, const LoadResult& loaded, const char* input, const char* output, io::ByteSink& log,
                 const ModelWriter& write, bool keep_model) {
    // Both failure cases return before the writer runs, so a read that did not complete never
    // touches `output`.
    switch (loaded.status) {
        case LoadStatus::complete:
            break;
        case LoadStatus::unreadable:
            log.print("** Could not read ", input, " **\n");
            return End::unreadable;
        case LoadStatus::out_of_memory:
            log.print("** Could not allocate ", loaded.unallocated_count.view(), " **\n");
            return End::out_of_memory;
    }
    // The input is closed by now, so the same path may be given for both.
    const bool written = write ? write(run, output, log) : write_smf_file(run, output, log) == no_cause;
    if (!written) {
        log.print("** Could not write ", output, " **\n");
        return End::unwritten;
    }
    // Reached only after a successful write: each earlier return leaves the arrays in the run,
    // whatever keep_model says.
    if (!keep_model) model::release_mesh_arrays(run.model);
    log.print(input, " successfully converted to ", output, '\n');
    return End::converted;
}

}  // namespace facetor::convert
