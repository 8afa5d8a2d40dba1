// SPDX-License-Identifier: MIT
// facetor-tree's command line (doc/facetor-tree.1 describes it).
#pragma once

#include <string>

#include "tree/manifest.hpp"

namespace facetor::tree {

struct Options {
    std::string source, destination;
    unsigned jobs = 0;  // 0: the processors available
    RunOptions run;
    bool force = false;
    bool quiet = false;
    bool page = true;  // DST/index.html, through the hook
    bool join = false;
};


// False after saying why on standard error (status 2); `done` when --help
// or --version said all.
bool parse_options(int argc, const char* const* argv, Options& o, bool& done);

// Writes `text` to standard error at once.
void say(const std::string& text);

}  // namespace facetor::tree
