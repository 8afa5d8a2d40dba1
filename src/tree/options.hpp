// SPDX-License-Identifier: MIT
// facetor-tree's command line (doc/facetor-tree.1), through the programs'
// option parser (program/options.hpp).  The values of --format and
// --on-drop come from tables (formats/format.hpp's and on_drop_names
// here), which the manifest's schema is checked against.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/format.hpp"
#include "program/options.hpp"
#include "tree/convert_file.hpp"
#include "tree/manifest.hpp"

namespace facetor::tree {

// What --format takes beside the export formats: facetor's own SMF.
inline constexpr std::string_view smf_format_name = "smf";

struct OnDropRow {
    OnDrop value;
    std::string_view name;  // what --on-drop takes, and the manifest's "on_drop"
};
inline constexpr OnDropRow on_drop_names[] = {
    {OnDrop::convert, "convert"}, {OnDrop::skip, "skip"}, {OnDrop::stop, "stop"}};

struct RewriteRow {
    Rewrite value;
    std::string_view name;  // the manifest's "rewrite"
};
inline constexpr RewriteRow rewrite_names[] = {
    {Rewrite::none, "none"}, {Rewrite::merge, "merge"}, {Rewrite::repair, "repair"}};

struct Options {
    std::string source, destination;
    unsigned jobs = 0;  // 0: the processors available
    RunOptions run;     // as the manifest records them (the tables' names)
    std::optional<formats::Format> format;  // nullopt: facetor's SMF
    OnDrop on_drop = OnDrop::convert;
    Rewrite rewrite = Rewrite::none;
    bool force = false;
    bool quiet = false;
    bool page = true;  // DST/index.html, through the hook
    bool join = false;
};

// Parses argv (program/options.hpp: run, done or usage_error); --help and
// --version go to standard output, what is wrong to standard error, both
// through `streams`.
program::Parsed parse_options(int argc, const char* const* argv, Options& options, program::Streams streams);

}  // namespace facetor::tree
