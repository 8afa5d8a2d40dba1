// SPDX-License-Identifier: MIT
#include "tree/plan.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "io/cause.hpp"

namespace facetor::tree {
namespace fs = std::filesystem;
namespace {

bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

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

bool make_plan(const PlanRequest& request, Plan& plan, std::string& why) {
    plan = Plan{};
    const std::string source = without_trailing_separators(request.source);
    const std::string destination = without_trailing_separators(request.destination);
    std::error_code ec;
    const fs::path src = path_of(source);
    if (!fs::is_directory(src, ec)) {
        why = source + " is not a folder";
        return false;
    }
    const fs::path src_real = fs::canonical(src, ec);
    if (ec) {
        why = source + ": " + io::describe(io::cause_of(ec)).c_str();
        return false;
    }
    const fs::path dst_real = fs::weakly_canonical(fs::absolute(path_of(destination), ec), ec);
    if (ec) {
        why = destination + ": " + io::describe(io::cause_of(ec)).c_str();
        return false;
    }
    if (fs::exists(dst_real, ec) && !fs::is_directory(dst_real, ec)) {
        why = destination + " exists and is not a folder";
        return false;
    }
    if (within(dst_real, src_real) || within(src_real, dst_real)) {
        why = "the destination " + destination + " and the source " + source +
              " overlap (one lies inside the other): outputs could land among the inputs";
        return false;
    }

    // The walk: links to files are taken (their targets are read), links to
    // folders are not entered, unreadable folders are noted and passed by.
    std::vector<Job> all;
    std::vector<fs::path> folders{src};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        fs::directory_iterator it(folder, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const fs::directory_entry& entry = *it;
            std::error_code kind_ec;
            if (entry.is_directory(kind_ec) && !entry.is_symlink(kind_ec)) {
                folders.push_back(entry.path());
                continue;
            }
            if (!entry.is_regular_file(kind_ec)) continue;  // follows a link to see what it leads to
            if (!has_ase_extension(text_of(entry.path().filename()))) continue;
            Job job;
            job.relative = text_of(entry.path().lexically_relative(src));
            const std::string stem = job.relative.substr(0, job.relative.size() - 4);
            job.input = joined(source, job.relative);
            job.output = joined(destination, stem + request.extension);
            if (request.keep_logs) job.log = joined(destination, stem + ".log");
            if (request.merge_first) job.merged = joined(destination, stem + ".merged.ase");
            job.size = entry.file_size(kind_ec);
            all.push_back(std::move(job));
        }
        if (ec) {
            plan.trouble.push_back(text_of(folder) + ": " + io::describe(io::cause_of(ec)).c_str());
            ec.clear();
        }
    }
    std::sort(all.begin(), all.end(), [](const Job& a, const Job& b) { return a.relative < b.relative; });

    // Two inputs for one output, over the whole tree (not only this shard):
    // every shard must refuse the same tree.
    std::map<std::string, const Job*> outputs;
    for (const Job& job : all) {
        const std::string key = ascii_lower(job.output);
        const auto [at, fresh] = outputs.emplace(key, &job);
        if (!fresh) {
            why = job.input + " and " + at->second->input + " would both be written to " + at->second->output;
            return false;
        }
        for (const std::string* also : {&job.log, &job.merged}) {
            if (!also->empty() && !outputs.emplace(ascii_lower(*also), &job).second) {
                why = job.input + ": " + *also + " is another file's output";
                return false;
            }
        }
    }
    // An output that exists already and is an input under another name (a
    // link into SRC, a hard link of an input) would be overwritten.  Only
    // links and files of several names can be that.
    std::set<fs::path> inputs;
    auto is_input = [&](const fs::path& p) {
        if (inputs.empty())
            for (const Job& job : all) inputs.insert(fs::canonical(path_of(job.input), ec));
        return inputs.count(fs::weakly_canonical(p, ec)) > 0;
    };
    for (const Job& job : all) {
        for (const std::string* out : {&job.output, &job.log, &job.merged}) {
            if (out->empty()) continue;
            const fs::path p = path_of(*out);
            const fs::file_status s = fs::symlink_status(p, ec);
            bool clash = false;
            if (fs::is_symlink(s)) {
                clash = is_input(p);
            } else if (fs::is_regular_file(s) && fs::hard_link_count(p, ec) > 1) {
                for (const Job& other : all)
                    if (fs::equivalent(p, path_of(other.input), ec)) clash = true;
            }
            if (clash) {
                why = *out + " is an input under another name: writing it would overwrite that input";
                return false;
            }
        }
    }

    for (Job& job : all)
        if (request.shard_count == 0 || shard_of(job.relative, request.shard_count) == request.shard_index)
            plan.jobs.push_back(std::move(job));
    return true;
}

}  // namespace facetor::tree
