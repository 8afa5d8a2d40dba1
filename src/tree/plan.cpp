// SPDX-License-Identifier: MIT
#include "tree/plan.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string_view>
#include <system_error>

#include "io/cause.hpp"
#include "tree/system.hpp"

namespace facetor::tree {
namespace fs = std::filesystem;
namespace {

#ifdef _WIN32
constexpr const char* separators = "/\\";
#else
constexpr const char* separators = "/";
#endif

bool is_separator(char c) { return std::string_view(separators).find(c) != std::string_view::npos; }

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool has_ase_extension(const std::string& name) {
    return name.size() > 4 && ascii_lower(name.substr(name.size() - 4)) == ".ase";
}

// Whether `inner` is `outer` or lies below it (both made absolute and free
// of links and dot parts).
bool within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

std::string joined(const std::string& folder, const std::string& relative) {
    if (folder.empty()) return relative;
    return is_separator(folder.back()) ? folder + relative : folder + "/" + relative;
}

}  // namespace

fs::path path_of(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string text_of(const fs::path& path) {
    const std::u8string s = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

std::string without_trailing_separators(std::string path) {
    while (path.size() > 1 && is_separator(path.back())) {
#ifdef _WIN32
        if (path.size() == 3 && path[1] == ':') break;  // "C:\"
#endif
        path.pop_back();
    }
    return path;
}

int shard_of(const std::string& relative, int count) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : relative) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return static_cast<int>(h % static_cast<std::uint64_t>(count)) + 1;
}

namespace {

// What a name in SRC that ends in .ase and is no folder leads to: empty
// for a regular file, else why it cannot be read.
std::string unreadable_cause(const fs::directory_entry& entry) {
    std::error_code ec;
    const fs::file_status s = fs::status(entry.path(), ec);  // follows links
    if (ec) {
        std::error_code link_ec;
        const std::string cause = io::describe(io::cause_of(ec)).c_str();
        if (!fs::is_symlink(fs::symlink_status(entry.path(), link_ec))) return cause;
        return (ec.value() == ELOOP ? "a link loop (" : "a link to nothing (") + cause + ")";
    }
    switch (s.type()) {
        case fs::file_type::regular:
            return {};
        case fs::file_type::fifo:
            return "a FIFO, not a regular file";
        case fs::file_type::socket:
            return "a socket, not a regular file";
        case fs::file_type::block:
        case fs::file_type::character:
            return "a device, not a regular file";
        default:
            return "not a regular file";
    }
}

class Planner {
public:
    Planner(const PlanRequest& request, Plan& plan, std::string& why)
        : request_(request),
          plan_(plan),
          why_(why),
          source_(without_trailing_separators(request.source)),
          destination_(without_trailing_separators(request.destination)) {}

    bool plan() {
        plan_ = Plan{};
        if (!folders_apart()) return false;
        walk();
        std::sort(all_.begin(), all_.end(), [](const Job& a, const Job& b) { return a.relative < b.relative; });
        if (!outputs_outside_source() || !outputs_distinct(all_, why_) || !outputs_not_inputs()) return false;
        for (Job& job : all_)
            if (request_.shard_count == 0 || shard_of(job.relative, request_.shard_count) == request_.shard_index)
                plan_.jobs.push_back(std::move(job));
        return true;
    }

private:
    // SRC a folder, DST none or a folder, neither inside the other by path.
    bool folders_apart() {
        std::error_code ec;
        src_ = path_of(source_);
        if (!fs::is_directory(src_, ec)) return refuse(source_ + " is not a folder");
        const fs::path src_real = fs::canonical(src_, ec);
        if (ec) return refuse(source_ + ": " + io::describe(io::cause_of(ec)).c_str());
        const fs::path dst_real = fs::weakly_canonical(fs::absolute(path_of(destination_), ec), ec);
        if (ec) return refuse(destination_ + ": " + io::describe(io::cause_of(ec)).c_str());
        if (fs::exists(dst_real, ec) && !fs::is_directory(dst_real, ec))
            return refuse(destination_ + " exists and is not a folder");
        if (within(dst_real, src_real) || within(src_real, dst_real))
            return refuse("the destination " + destination_ + " and the source " + source_ +
                          " overlap (one lies inside the other): outputs could land among the inputs");
        return true;
    }

    // The walk: links to files are taken (their targets are read), links to
    // folders are not entered, unreadable folders are noted and passed by.
    // Every folder's identity is kept, for outputs_outside_source.
    void walk() {
        std::error_code ec;
        std::vector<fs::path> folders{src_};
        while (!folders.empty()) {
            const fs::path folder = std::move(folders.back());
            folders.pop_back();
            if (FolderId id; folder_id(text_of(folder), id)) source_folders_.insert(id);
            fs::directory_iterator it(folder, ec);
            for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
                const fs::directory_entry& entry = *it;
                std::error_code kind_ec;
                if (entry.is_directory(kind_ec) && !entry.is_symlink(kind_ec)) {
                    folders.push_back(entry.path());
                    continue;
                }
                if (fs::is_directory(entry.path(), kind_ec)) continue;  // a link to a folder
                if (!has_ase_extension(text_of(entry.path().filename()))) continue;
                add_job(entry);
            }
            if (ec) {
                plan_.trouble.push_back(text_of(folder) + ": " + io::describe(io::cause_of(ec)).c_str());
                ec.clear();
            }
        }
    }

    void add_job(const fs::directory_entry& entry) {
        Job job = job_for(request_, text_of(entry.path().lexically_relative(src_)));
        job.unreadable = unreadable_cause(entry);
        std::error_code ec;
        if (job.unreadable.empty()) job.size = entry.file_size(ec);
        all_.push_back(std::move(job));
    }

    // No output lands in a folder of SRC by another path: the nearest
    // folder that exists on each output's way is none of SRC's (a link in
    // DST to a folder of SRC, SRC or a folder of it mounted inside DST, or
    // DST mounted inside SRC, would send outputs among the inputs).
    bool outputs_outside_source() {
        std::set<std::string> seen;
        for (const Job& job : all_) {
            for (const std::string* out : {&job.output, &job.log, &job.merged}) {
                if (out->empty()) continue;
                std::string folder;
                FolderId id;
                if (nearest_folder(*out, seen, folder, id) && source_folders_.count(id) > 0)
                    return refuse(folder + " is a folder of the source " + source_ +
                                  " under another name (a link or a mount): " + *out + " would land among the inputs");
            }
        }
        return true;
    }

    // The nearest folder that exists on the way to `out`, and its identity;
    // false when there is none, or it was looked at already (in `seen`).
    static bool nearest_folder(const std::string& out, std::set<std::string>& seen, std::string& folder, FolderId& id) {
        std::string_view rest = out;
        for (;;) {
            const std::size_t slash = rest.find_last_of(separators);
            folder = slash == std::string_view::npos ? std::string(".")
                                                     : std::string(rest.substr(0, slash == 0 ? 1 : slash));
            if (!seen.insert(folder).second) return false;
            if (folder_id(folder, id)) return true;
            if (slash == std::string_view::npos || slash == 0) return false;
            rest = rest.substr(0, slash);
        }
    }

    // An output that exists already and is an input under another name (a
    // link into SRC, a hard link of an input) would be overwritten.  Only
    // links and files of several names can be that.
    bool outputs_not_inputs() {
        std::error_code ec;
        std::set<fs::path> inputs;
        auto is_input = [&](const fs::path& p) {
            if (inputs.empty())
                for (const Job& job : all_) inputs.insert(fs::canonical(path_of(job.input), ec));
            return inputs.count(fs::weakly_canonical(p, ec)) > 0;
        };
        for (const Job& job : all_) {
            for (const std::string* out : {&job.output, &job.log, &job.merged}) {
                if (out->empty()) continue;
                const fs::path p = path_of(*out);
                const fs::file_status s = fs::symlink_status(p, ec);
                bool clash = false;
                if (fs::is_symlink(s)) {
                    clash = is_input(p);
                } else if (fs::is_regular_file(s) && fs::hard_link_count(p, ec) > 1) {
                    for (const Job& other : all_)
                        if (fs::equivalent(p, path_of(other.input), ec)) clash = true;
                }
                if (clash) return refuse(*out + " is an input under another name: writing it would overwrite that input");
            }
        }
        return true;
    }

    bool refuse(std::string why) {
        why_ = std::move(why);
        return false;
    }

    const PlanRequest& request_;
    Plan& plan_;
    std::string& why_;
    const std::string source_, destination_;
    fs::path src_;
    std::vector<Job> all_;
    std::set<FolderId> source_folders_;
};

}  // namespace

bool make_plan(const PlanRequest& request, Plan& plan, std::string& why) { return Planner(request, plan, why).plan(); }

Job job_for(const PlanRequest& request, const std::string& relative) {
    Job job;
    job.relative = relative;
    const std::string stem = relative.substr(0, relative.size() - std::min<std::size_t>(relative.size(), 4));
    const std::string destination = without_trailing_separators(request.destination);
    job.input = joined(without_trailing_separators(request.source), relative);
    job.output = joined(destination, stem + request.extension);
    if (request.keep_logs) job.log = joined(destination, stem + ".log");
    if (request.merge_first) job.merged = joined(destination, stem + ".merged.ase");
    return job;
}

// Two inputs for one output, over the whole tree (not only this shard):
// every shard must refuse the same tree.
bool outputs_distinct(const std::vector<Job>& jobs, std::string& why) {
    std::map<std::string, const Job*> outputs;
    for (const Job& job : jobs) {
        const std::string key = ascii_lower(job.output);
        const auto [at, fresh] = outputs.emplace(key, &job);
        if (!fresh) {
            why = job.input + " and " + at->second->input + " would both be written to " + at->second->output;
            return false;
        }
        for (const std::string* also : {&job.log, &job.merged})
            if (!also->empty() && !outputs.emplace(ascii_lower(*also), &job).second) {
                why = job.input + ": " + *also + " is another file's output";
                return false;
            }
    }
    return true;
}

}  // namespace facetor::tree
