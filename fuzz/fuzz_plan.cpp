// SPDX-License-Identifier: MIT
// libFuzzer entry: facetor-tree's plan in memory, the part that looks at no
// file (tree/plan.hpp): each job's paths made from its name below SRC, the
// refusal of two inputs for one output, the shards.  The input is lines: the
// first is the request (SRC, DST and the extension, separated by a TAB, then
// letters for the options: l keeps the logs, m merges first, a digit 1 to 9
// is the shard count and the one after it the index), every other line a name
// below SRC; a name that does not end in .ase is made to.  Any crash,
// sanitizer report, leak or hang is a bug; so is a job whose paths are not
// SRC and DST joined with its name, a refusal that two jobs' paths do not
// explain (or two jobs sharing a path without one), or a shard outside 1 to
// its count.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tree/plan.hpp"

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::vector<std::string> split(std::string_view text, char at) {
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        const std::size_t to = text.find(at, from);
        parts.emplace_back(text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
        if (to == std::string_view::npos) return parts;
        from = to + 1;
    }
}

bool ends_with_ase(const std::string& name) { return name.size() > 4 && lower(name.substr(name.size() - 4)) == ".ase"; }

// `folder` and `rest` as the plan joins them: one separator between.
std::string joined(const std::string& folder, const std::string& rest) {
    if (folder.empty()) return rest;
    return folder.back() == '/' ? folder + rest : folder + "/" + rest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace tree = facetor::tree;
    const std::vector<std::string> lines = split({reinterpret_cast<const char*>(data), size}, '\n');
    const std::vector<std::string> head = split(lines[0], '\t');
    tree::PlanRequest request;
    request.source = head.size() > 0 ? head[0] : "src";
    request.destination = head.size() > 1 ? head[1] : "dst";
    request.extension = head.size() > 2 && !head[2].empty() ? head[2] : ".smf";
    const std::string flags = head.size() > 3 ? head[3] : "";
    request.keep_logs = flags.find('l') != std::string::npos;
    request.merge_first = flags.find('m') != std::string::npos;
    const std::size_t digit = flags.find_first_of("123456789");
    if (digit != std::string::npos) {
        request.shard_count = flags[digit] - '0';
        request.shard_index = digit + 1 < flags.size() && flags[digit + 1] >= '1' && flags[digit + 1] <= '9'
                                  ? std::min(flags[digit + 1] - '0', request.shard_count)
                                  : 1;
    }

    // The separators' rule: a trailing run goes (a root stays), and twice is once.
    for (const std::string& folder : {request.source, request.destination}) {
        const std::string once = tree::without_trailing_separators(folder);
        if (tree::without_trailing_separators(once) != once) std::abort();
        if (once.size() > 1 && once.back() == '/') std::abort();
        if (folder.compare(0, once.size(), once) != 0) std::abort();
    }

    std::vector<tree::Job> jobs;
    std::set<std::string> names;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string name = lines[i];
        if (!ends_with_ase(name)) name += ".ase";
        if (!names.insert(name).second) continue;  // a walk finds each name once
        tree::Job job = tree::job_for(request, name);
        const std::string stem = name.substr(0, name.size() - 4);
        const std::string dst = tree::without_trailing_separators(request.destination);
        if (job.relative != name || job.input != joined(tree::without_trailing_separators(request.source), name) ||
            job.output != joined(dst, stem + request.extension) ||
            job.log != (request.keep_logs ? joined(dst, stem + ".log") : "") ||
            job.merged != (request.merge_first ? joined(dst, stem + ".merged.ase") : ""))
            std::abort();
        if (request.shard_count > 0) {
            const int shard = tree::shard_of(name, request.shard_count);
            if (shard < 1 || shard > request.shard_count || shard != tree::shard_of(name, request.shard_count))
                std::abort();
        }
        jobs.push_back(std::move(job));
    }
    std::sort(jobs.begin(), jobs.end(), [](const tree::Job& a, const tree::Job& b) { return a.relative < b.relative; });

    // The refusal, against every pair of paths compared plainly.
    std::string why;
    const bool distinct = tree::outputs_distinct(jobs, why);
    bool clash = false;
    std::vector<std::string> written;
    for (const tree::Job& job : jobs)
        for (const std::string* path : {&job.output, &job.log, &job.merged})
            if (!path->empty()) written.push_back(lower(*path));
    std::sort(written.begin(), written.end());
    clash = std::adjacent_find(written.begin(), written.end()) != written.end();
    if (distinct == clash) std::abort();
    if (!distinct && why.empty()) std::abort();  // a refusal says why
    return 0;
}
