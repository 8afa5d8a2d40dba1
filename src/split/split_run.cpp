// SPDX-License-Identifier: MIT
#include "split/split_run.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "rewrite/rewrite.hpp"

namespace facetor::split {

namespace {

const char* usage(Command command) {
    return command == Command::split ? "Usage: facetor-split [--repair] IN.ase OUTDIR\n"
                                     : "Usage: facetor-merge [--repair] IN.ase OUT.ase\n";
}

}  // namespace

int run_rewrite(Command command, int argc, const char* const* argv, io::ByteSink& out, io::ByteSink& err) {
    rewrite::Options options;
    options.program = command == Command::split ? "facetor-split" : "facetor-merge";
    std::vector<const char*> paths;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (!options_end && a == "--repair") {
            options.repair = true;
        } else if (!options_end && (a == "--help" || a == "-h")) {
            out.print(usage(command));
            return out.flush() == io::no_cause ? 0 : 2;
        } else if (!options_end && a == "--") {
            options_end = true;
        } else if (!options_end && a.size() > 1 && a[0] == '-') {
            err.print(options.program.c_str(), ": unknown option ", a, "\n", usage(command));
            static_cast<void>(err.flush());
            return 2;
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.size() != 2) {
        err.print(usage(command));
        static_cast<void>(err.flush());
        return 2;
    }
    const rewrite::Result r = command == Command::split ? rewrite::split_file(paths[0], paths[1], options)
                                                        : rewrite::merge_file(paths[0], paths[1], options);
    for (const std::string& m : r.messages) {
        err.write(m);
        err.write("\n");
    }
    static_cast<void>(err.flush());
    static_cast<void>(out.flush());
    return report::exit_status(r.status);
}

}  // namespace facetor::split
