// SPDX-License-Identifier: MIT
#include "tree/options.hpp"

#include <charconv>
#include <vector>

#include "program/options.hpp"

namespace facetor::tree {
namespace {

// Turns the command line into an Options. The shared reader is given the option table and a
// callback; a row's key picks the switch case that stores the value or refuses it, so a new option
// needs a key, a row and a case. Whatever depends on several options waits until the reader is
// done: the names of the final choices are copied into the run record, then the paths are counted,
// one with --join and two without.
enum Key { jobs_key, format_key, log_key, on_drop_key, merge_key, repair_key, force_key, shard_key,
           no_page_key, contents_key, quiet_key, join_key };

// SMF is written in first by hand because it is handled apart from the format table; the rest
// follows the table, so a format added there appears in the help by itself.
std::string format_list() {
    std::string text(smf_format_name);
    text.append(" (facetor's, the default)");
    for (const formats::FormatRow& row : formats::format_table) text.append(", ").append(row.name).append(" (").append(row.what).append(")");
    return text.append(".");
}

constexpr program::Option options[] = {
    {"jobs", 'j', "N", "Converts on N threads; by default on every processor available.", jobs_key},
    {"format", 0, "FORMAT", "The format of each output: ", format_key, format_list},
    {"log", 0, "", "Keeps each file's conversion log beside its output, as NAME.log.", log_key},
    {"on-drop", 0, "WHAT",
     "What to do with a file that would lose geometry (facetor-check's warnings): convert it anyway (convert, the "
     "default), leave it out (skip), or convert nothing at all when any file would (stop).",
     on_drop_key},
    {"merge", 0, "", "Rewrites each input with facetor-merge first and converts the merged file (NAME.merged.ase).",
     merge_key},
    {"repair", 0, "", "As --merge, with facetor-merge's --repair.", repair_key},
    {"force", 0, "", "Converts every file again, also those the manifest calls up to date.", force_key},
    {"shard", 0, "K/N",
     "Converts only the K-th of N parts of the tree, into DST/manifest.shard-K-of-N.json; --join puts the parts "
     "together.",
     shard_key},
    {"no-page", 0, "", "Writes no report page DST/index.html.", no_page_key},
    {"contents", 0, "",
     "The page's rows also say what each file holds read by its braces (objects, materials, textures found and "
     "missing, normals, colours, animation) and what the SMF keeps of it, and its pictures draw the materials' "
     "colours: a second reading of each file's bytes, in memory, which about doubles a run's time.",
     contents_key},
    {"quiet", 'q', "", "No progress and no summary; failures are still listed.", quiet_key},
    {"join", 0, "", "Joins the shard manifests in DST into DST/manifest.json (facetor-tree --join DST).", join_key},
};

constexpr program::Usage usage = {
    "Usage: facetor-tree [OPTION]... [--] SRC DST\n"
    "       facetor-tree --join DST\n",
    "Converts every ASE export (*.ase) below SRC into the same place below DST,\n"
    "on every core, and writes DST/manifest.json and the report page\n"
    "DST/index.html.  A file that the manifest shows up to date is not converted\n"
    "again.\n",
    options,
    "Exit status:\n"
    "  0  every file converted and nothing lost\n"
    "  1  a file lost geometry, was skipped or failed, or the run was interrupted\n"
    "  2  a usage error, or a refusal before any work (an overlap of SRC and DST,\n"
    "     two inputs for one output, DST that cannot be made, out of memory)\n",
};

// The whole text must be one number: "4" passes, while "4x", an empty text and a number too large
// for int fail. A minus sign is accepted, so the callers check the range, and `value` may change
// even on failure, as "4x" leaves 4 in it.
bool parse_count(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

// Options are stored as they are read, so after any result but run `o` may be partly filled.
program::Parsed parse_options(int argc, const char* const* argv, Options& o, program::Streams streams) {
    constexpr program::ProgramId self = program::ProgramId::tree;
    const auto refuse = [&](std::string_view why) {
        streams.err.print("facetor-tree: ", why, "\n");
        return false;
    };
    const auto take = [&](int key, const char* value) {
        // A null pointer cannot be made into a string_view, so an option without a value reads as
        // empty text.
        const std::string_view v = value != nullptr ? value : "";
        switch (static_cast<Key>(key)) {
            case jobs_key: {
                int n = 0;
                // The range test comes before the cast, since -1 as unsigned would be a huge
                // thread count; 0 is refused too, though as the untouched default it means the
                // processors available.
                if (!parse_count(v, n) || n < 1) return refuse("-j wants a number of threads, 1 or more");
                o.jobs = static_cast<unsigned>(n);
                return true;
            }
            case format_key:
                if (v == smf_format_name) {
                    // Clearing the value lets a later --format smf undo an earlier choice of
                    // another format.
                    o.format.reset();
                } else if (const auto f = formats::parse_format_name(v)) {
                    o.format = f;
                } else {
                    return refuse("unknown format " + std::string(v) + " (" + std::string(smf_format_name) + ", " +
                                  formats::format_names_list() + ")");
                }
                return true;
            case log_key:
                // The assignment yields true, so one statement both sets the flag and accepts the
                // option.
                return o.run.log = true;
            case on_drop_key:
                for (const OnDropRow& row : on_drop_names) {
                    if (row.name == v) {
                        o.on_drop = row.value;
                        return true;
                    }
                }
                return refuse("--on-drop wants convert, skip or stop");
            case merge_key:
                // Repair is not weakened to merge, so the two options together give repair in
                // either order.
                if (o.rewrite != Rewrite::repair) o.rewrite = Rewrite::merge;
                return true;
            case repair_key:
                o.rewrite = Rewrite::repair;
                return true;
            case force_key:
                return o.force = true;
            case shard_key: {
                const auto slash = v.find('/');
                int k = 0, n = 0;
                // The slash test must come first, as npos + 1 would wrap to 0. "2/4" gives 2 and
                // 4; "/4" fails on its empty first part, and "1/2/3" because "2/3" is not one
                // number.
                if (slash == std::string_view::npos || !parse_count(v.substr(0, slash), k) ||
                    !parse_count(v.substr(slash + 1), n) || n < 1 || k < 1 || k > n)
                    return refuse("--shard wants K/N with 1 <= K <= N");
                o.run.shard_index = k;
                o.run.shard_count = n;
                return true;
            }
            case no_page_key:
                o.page = false;
                return true;
            case contents_key:
                return o.run.contents = true;
            case quiet_key:
                return o.quiet = true;
            case join_key:
                return o.join = true;
        }
        // Every key returns above, so only a value outside Key gets here.
        return false;
    };
    std::vector<const char*> operands;
    const program::Parsed parsed = program::read_command_line(self, usage, argc, argv, take, operands, streams);
    if (parsed != program::Parsed::run) return parsed;
    // The manifest records the options by the tables' names.
    o.run.format = std::string(o.format ? formats::format_name(*o.format) : smf_format_name);
    // Looking the names up after the reading covers the defaults too, and records the settled
    // choice when an option was repeated.
    for (const OnDropRow& row : on_drop_names)
        if (row.value == o.on_drop) o.run.on_drop = std::string(row.name);
    for (const RewriteRow& row : rewrite_names)
        if (row.value == o.rewrite) o.run.rewrite = std::string(row.name);
    const std::size_t wanted = o.join ? 1 : 2;
    if (operands.size() != wanted) {
        program::usage_error(self, usage,
                             o.join ? "--join takes one folder, DST"
                                    : "one source folder and one destination folder, not " +
                                          std::to_string(operands.size()) + " paths",
                             streams);
        return program::Parsed::usage_error;
    }
    if (o.join) {
        o.destination = operands[0];
    } else {
        o.source = operands[0];
        o.destination = operands[1];
    }
    return program::Parsed::run;
}

}  // namespace facetor::tree
