// SPDX-License-Identifier: MIT
#include "split/split_run.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "io/platform.hpp"
#include "program/options.hpp"
#include "rewrite/rewrite.hpp"

namespace facetor::split {

namespace {

enum Key { repair_key };

// Both usages point at this one table, so an option added here is offered by facetor-split and
// facetor-merge alike.
constexpr program::Option option_table[] = {
    {"repair", 0, "",
     "Reads face lines without the colon after the face number (\"*MESH_FACE 0 A: ...\", as Q3Map2 writes them) "
     "as faces, and writes them with it; without it they stay as facetor leaves them, and a message says what "
     "the repair would change.",
     repair_key},
};

// Shared by both usages, which is why it also names the split's folder. It must stay in step with
// the numbers run_rewrite returns.
constexpr std::string_view statuses =
    "Exit status:\n"
    "  0  everything was carried, and facetor-check calls every file written clean\n"
    "  1  written, but something could not be carried: texture vertices beyond\n"
    "     facetor's 4096-entry table, face lines left unrepaired, or what\n"
    "     facetor-check warns of in a file written\n"
    "  2  failed: a usage error, an input that cannot be read or is no ASE text,\n"
    "     an output that cannot be written or is the input, a split's folder\n"
    "     that holds other ASE files, out of memory\n";

constexpr program::Usage split_usage = {
    "Usage: facetor-split [--repair] [--] IN.ase OUTDIR\n",
    "Reads IN.ase by its braces and writes one ASE file per *GEOMOBJECT into\n"
    "OUTDIR (made if missing), each in the form facetor reads whole: a piece of\n"
    "an object that facetor converts converts to the same mesh.\n",
    option_table,
    statuses,
};

constexpr program::Usage merge_usage = {
    "Usage: facetor-merge [--repair] [--] IN.ase OUT.ase\n",
    "Reads IN.ase by its braces and writes OUT.ase with one object holding every\n"
    "object's mesh, in the form facetor reads whole.\n",
    option_table,
    statuses,
};

}  // namespace

// The command selects three things that must agree: the program id, the usage text and the rewrite
// function. The value returned is the process's exit status.
int run_rewrite(Command command, int argc, const char* const* argv, program::Streams streams) {
    const program::ProgramId self = command == Command::split ? program::ProgramId::split : program::ProgramId::merge;
    const program::Usage& usage = command == Command::split ? split_usage : merge_usage;
    rewrite::Options options;
    // The rewrite gets the same name that the prefix below is built from, so a message that
    // already carries it is recognised.
    options.program = std::string(program::program_of(self).name);
    std::vector<const char*> paths;
    // Ignores the key and the value because repair is the only option; a second one would have to
    // be told apart by its key here.
    const auto take = [&](int, const char*) { return options.repair = true; };
    if (const auto early =
            program::early_status(self, program::read_command_line(self, usage, argc, argv, take, paths, streams)))
        return *early;
    // Checked before paths is indexed below: none or one gives the first message, three or more
    // the second.
    if (paths.size() != 2) {
        program::usage_error(self, usage, paths.size() < 2 ? "two paths wanted" : "two paths, not more", streams);
        return 2;
    }
    // A split writes a file per object, one after another: the signal
    // guard's handlers go in once for the run, not once per piece.
    const io::SignalGuardKeeper keep_guard;
    // The second path is a folder for a split and a file for a merge.
    const rewrite::Result r = command == Command::split ? rewrite::split_file(paths[0], paths[1], options)
                                                        : rewrite::merge_file(paths[0], paths[1], options);
    // Every message in one form, "PROG: FILE: what" (the totals have the name already).
    const std::string prefix = options.program + ": ";
    for (const std::string& m : r.messages) {
        // The colon and space are part of the test, so under the name facetor-split a message
        // starting "facetor-split.ase: " still gets the prefix.
        if (!m.starts_with(prefix)) streams.err.write(prefix);
        streams.err.write(m);
        streams.err.write("\n");
    }
    return report::exit_status(r.status);
}

}  // namespace facetor::split
