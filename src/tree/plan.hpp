// SPDX-License-Identifier: MIT
// Which files a run converts and where each result goes, decided before
// any work: the inputs found under SRC, their paths under DST, and the
// refusals (two inputs for one output, a DST that could overwrite an input).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace facetor::tree {

struct Job {
    std::string relative;    // below SRC, '/'-separated, UTF-8
    std::string input;       // SRC as given, joined with `relative`
    std::string output;      // DST as given, joined with `relative`, the new extension in place of .ase
    std::string log;         // the same with .log, when the logs are kept; else empty
    std::string merged;      // the same with .merged.ase, when inputs are merged first; else empty
    std::uint64_t size = 0;  // the input's size when it was found
    // Why the input cannot be read at all (a link to nothing, a link loop,
    // a FIFO or a device named *.ase): the file fails without being opened.
    // Empty for a regular file.
    std::string unreadable;
};

struct PlanRequest {
    std::string source, destination;  // as given on the command line
    std::string extension;            // of the outputs, with its dot: ".smf"
    bool keep_logs = false;
    bool merge_first = false;              // facetor-merge's rewrite of each input goes beside its output
    int shard_index = 0, shard_count = 0;  // 0 and 0: every file
};

struct Plan {
    std::vector<Job> jobs;             // sorted by `relative`: the shard's files only
    std::vector<std::string> trouble;  // folders that could not be read (the run then ends with status 1)
};

// Finds every file below request.source whose name ends in ".ase" in any
// case: links to files are followed, links to folders are not entered;
// a name that leads to no regular file is a job too, with its cause in
// `unreadable`.  False, with `why` set, for the refusals of the manual: SRC
// no folder, DST inside SRC or SRC inside DST, a folder that an output
// would be written into that is a folder of SRC under another name (a link
// or a mount inside DST), two inputs whose outputs are one name (compared
// without regard to ASCII case, as Windows and macOS compare them), an
// output or log that is an input under another name.
bool make_plan(const PlanRequest& request, Plan& plan, std::string& why);

// The parts of make_plan that look at no file (and that the fuzzer reaches).
// The job of the input at `relative` (below SRC, '/'-separated, UTF-8,
// ending in ".ase" in any case): its input and output paths under SRC and
// DST as the request gives them; its size and cause are left to the caller.
Job job_for(const PlanRequest& request, const std::string& relative);
// False, with `why` naming them, when two paths that `jobs` would write
// (outputs, logs, merged inputs) are one name compared without regard to
// ASCII case.
bool outputs_distinct(const std::vector<Job>& jobs, std::string& why);

// The shard, 1 to count, that a relative path falls into: FNV-1a (64 bits)
// of its UTF-8 bytes, modulo count, plus one.  Stable across systems and
// versions, so that shards run on different machines agree.
int shard_of(const std::string& relative, int count);

// The path with its final separators taken away ("out/" and "out" name the
// same folder, and the paths formed from either are the same); a root stays.
std::string without_trailing_separators(std::string path);

// UTF-8 text to a path and back (on Windows paths are wide inside).
std::filesystem::path path_of(const std::string& utf8);
std::string text_of(const std::filesystem::path& path);

}  // namespace facetor::tree
