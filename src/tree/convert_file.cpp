// SPDX-License-Identifier: MIT
#include "tree/convert_file.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "convert/convert.hpp"
#include "formats/export.hpp"
#include "formats/scene_export.hpp"
#include "io/output_file.hpp"
#include "rewrite/rewrite.hpp"
#include "tree/sha256.hpp"

namespace facetor::tree {
namespace {

void make_parent_folders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path_of(path).parent_path(), ec);
}

// "PATH: cannot write it: CAUSE" (File too large past the size limit), the
// message of a file not written, in the manifest and the failure line.
std::string cannot_write(const std::string& path, io::Cause cause) {
    return path + ": cannot write it" +
           (cause != io::no_cause ? std::string(": ") + io::describe(cause).c_str() : std::string());
}

// The log: a checked output file (it is complete or not there), or nowhere.
// Several may be open at once, one per thread and file: the signal guard
// has a slot for each.
class Log {
public:
    Log() { nowhere_.fail(); }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // False when the file cannot be opened; an empty path is nowhere.
    bool open(const std::string& path) {
        if (path.empty()) return true;
        make_parent_folders(path);
        cause_ = file_.open(path.c_str());
        open_ = cause_ == io::no_cause;
        return open_;
    }
    io::ByteSink& sink() { return open_ ? file_.sink() : nowhere_; }
    bool commit() {
        if (!open_) return false;
        open_ = false;
        cause_ = file_.commit();
        return cause_ == io::no_cause;
    }
    // The failed open's or commit's message for the manifest.
    std::string failure(const std::string& path) const { return cannot_write(path, cause_); }
    void discard() {
        if (open_) file_.discard();
        open_ = false;
    }

private:
    io::OutputFile file_;  // discards an uncommitted file when it goes
    bool open_ = false;
    io::Cause cause_ = io::no_cause;
    char nowhere_block_[io::ByteSink::min_capacity];
    io::ByteSink nowhere_{-1, nowhere_block_, sizeof nowhere_block_};
};

std::optional<FileDigest> digest(const std::string& path, std::string& error) {
    FileDigest d;
    d.path = path;
    if (!hash_file(path, d.sha256, d.size)) {
        error = path + " cannot be read back";
        return std::nullopt;
    }
    return d;
}

// The input's digest from a read of its own, for the files that facetor
// does not read itself (a merge reads them; a failure before any read).
void digest_input(const Job& job, Entry& entry) {
    if (!hash_file(job.input, entry.input.sha256, entry.input.size)) entry.input.size = job.size;
}

void fail(Entry& entry, std::string error) {
    entry.status = Status::failed;
    entry.error = std::move(error);
    if (entry.outcome.empty()) entry.outcome = "unreadable";
}

enum class Merged { none, yes, failed, not_ase_text };

// facetor-merge into job.merged, whose file is then what facetor reads.
// `failed`, with the entry failed, when the merge writes nothing; input
// that is no ASE text is not merged (`not_ase_text`): it converts as
// facetor converts it, and its row says what the check says.
Merged merge_first(const Job& job, Rewrite rewrite, Entry& entry, std::map<std::string, std::uint64_t>& warnings) {
    rewrite::Options options;
    options.repair = rewrite == Rewrite::repair;
    options.program = "facetor-tree";
    make_parent_folders(job.merged);
    const rewrite::Result r = rewrite::merge_file(job.input.c_str(), job.merged.c_str(), options);
    if (r.status == report::Verdict::failed && !r.not_ase_text) {
        fail(entry, r.messages.empty() ? job.input + " cannot be merged" : r.messages.back());
        return Merged::failed;
    }
    const auto beyond = static_cast<std::uint64_t>(r.texture_vertices_beyond_table + r.texture_faces_beyond_table);
    if (beyond > 0) warnings["merge-texture-beyond-table"] = beyond;
    if (r.faces_repairable > r.faces_repaired)
        warnings["merge-faces-not-repaired"] = static_cast<std::uint64_t>(r.faces_repairable - r.faces_repaired);
    return r.status == report::Verdict::failed ? Merged::not_ase_text : Merged::yes;
}

// A scene format's output, as facetor-export writes it by default (the
// same function): the scene of `bytes` (the source's, read once), textures
// looked for beside the source.  What the output cannot carry is counted
// as the warning kind "export-scene-lost", one per warning facetor-export
// prints.
bool write_scene_output(formats::Format format, const std::string& bytes, const std::string& source, const char* output,
                        Entry& entry) {
    const formats::SceneExport e = formats::export_ase_scene(bytes, source, format, output, {});
    if (e.verdict == report::Verdict::failed) {
        entry.error = e.error;
        return false;
    }
    if (!e.warnings.empty()) entry.warnings["export-scene-lost"] += e.warnings.size();
    return true;
}

// The writer of the output's format: facetor's SMF, an export format's
// scene (glb, gltf, obj, ply: from `bytes`), or an export format's mesh
// (whose writer opens and commits its own checked output file and logs
// nothing).  Faces the format cannot hold are counted in the entry.
convert::ModelWriter writer_for(std::optional<formats::Format> format, Entry& entry, const std::string& bytes,
                                const std::string& source) {
    return [format, &entry, &bytes, &source](Conversion& run, const char* output, io::ByteSink& log) {
        make_parent_folders(output);
        if (!format) {
            const io::Cause c = write_smf_file(run, output, log);
            if (c != no_cause) entry.error = cannot_write(output, c);
            return c == no_cause;
        }
        if (formats::writes_scenes(*format)) return write_scene_output(*format, bytes, source, output, entry);
        const formats::ExportResult r = formats::write_model(*format, run.model, output, formats::ExportOptions{});
        if (r.verdict == report::Verdict::failed) {
            entry.error = r.error;
            return false;
        }
        if (r.dropped_faces > 0)
            entry.warnings["export-dropped-face"] += static_cast<std::uint64_t>(r.dropped_faces);
        return true;
    };
}

// The one read of `source`: the check's report and the conversion's model
// from it, and in `hash` the size and SHA-256 of exactly the bytes read (the
// whole input: what the conversion leaves unread is read for the hash
// too).  The digest's hash stays empty when the input cannot be read to its
// end; its size is then what was read.  With `keep`, the bytes read are
// appended to it as well.
report::FileReport read_source(Conversion& run, const std::string& source, io::ByteSink& log, ase::LoadResult& loaded,
                               FileDigest& hash, std::string* keep) {
    struct Seen {
        Sha256 sha256;
        std::uint64_t size = 0;
        std::string* keep;
    } seen{{}, 0, keep};
    const io::Observer observer{[](void* context, const char* data, std::size_t size) {
                                    auto& s = *static_cast<Seen*>(context);
                                    s.sha256.update(reinterpret_cast<const unsigned char*>(data), size);
                                    s.size += size;
                                    if (s.keep != nullptr) s.keep->append(data, size);
                                },
                                &seen};
    io::ByteSource input(observer);
    static_cast<void>(input.open_path(source.c_str()));  // a failed open leaves it closed, which the read reports
    report::FileReport r = report::check_and_load(run, input, source.c_str(), log, loaded);
    const bool whole = input.is_open() && input.read_to_end() == io::no_cause;
    input.close();
    hash.size = seen.size;
    hash.sha256 = whole ? seen.sha256.hex_digest() : std::string();
    return r;
}

// Removes what an earlier run left at a skipped file's places, so that
// nothing in DST is older than the manifest says.
void remove_stale(const Job& job) {
    std::error_code ec;
    for (const std::string* p : {&job.output, &job.log})
        if (!p->empty() && !std::filesystem::is_directory(std::filesystem::symlink_status(path_of(*p), ec)))
            std::filesystem::remove(path_of(*p), ec);
}

// A job whose input is no regular file: failed, and never opened (a FIFO
// would hold the thread, a device would be read without end).  Its report
// says so, for the page, which then does not open it either.
Converted not_opened(const Job& job) {
    Converted result;
    result.entry.relative = job.relative;
    result.entry.input.path = job.input;
    fail(result.entry, job.input + ": " + job.unreadable);
    result.report.file = job.input;
    result.report.outcome = report::Outcome::unreadable;
    result.report.error = job.unreadable;
    result.report.smf_written = false;
    return result;
}

// The entry once the write is done: the output's and the log's digests,
// or why the file failed; and its status.
void record_end(const Job& job, convert::End end, const ase::LoadResult& loaded, const std::string& source, Log& log,
                const report::FileReport& report, Entry& entry) {
    switch (end) {
        case convert::End::converted:
            entry.output = digest(job.output, entry.error);
            break;
        case convert::End::unreadable:
            entry.error = source + " cannot be read";
            break;
        case convert::End::out_of_memory:
            entry.error = "no memory for " + std::string(loaded.unallocated_count.view()) + " entries";
            break;
        case convert::End::unwritten:
            if (entry.error.empty()) entry.error = cannot_write(job.output, io::no_cause);
            break;
    }
    if (!job.log.empty()) {
        if (log.commit())
            entry.log = digest(job.log, entry.error);
        else
            entry.error = log.failure(job.log);
    }
    if (end == convert::End::converted && entry.output && entry.error.empty())
        entry.status = report.outcome == report::Outcome::clean && entry.warnings.empty()
                           ? Status::converted
                           : Status::converted_with_warnings;
    else
        fail(entry, entry.error);
}

}  // namespace

void take_check_figures(const report::FileReport& report, Entry& entry) {
    switch (report.outcome) {
        case report::Outcome::clean:
            entry.outcome = "clean";
            break;
        case report::Outcome::warnings:
            entry.outcome = "warnings";
            break;
        case report::Outcome::unreadable:
            entry.outcome = "unreadable";
            break;
    }
    entry.faces_announced = static_cast<std::int64_t>(report.faces_announced);
    entry.faces_kept = static_cast<std::int64_t>(report.faces_kept);
    entry.smf_vertices = report.smf_vertices;
    entry.smf_faces = report.smf_faces;
    entry.warnings.clear();
    for (const report::Warning& w : report.warnings) ++entry.warnings[w.kind];
}

Converted convert_file(const Job& job, std::optional<formats::Format> format, OnDrop on_drop, Rewrite rewrite,
                       const ConvertedHook& converted_hook, bool keep_bytes) {
    Converted result;
    Entry& entry = result.entry;
    entry.relative = job.relative;
    entry.input.path = job.input;
    if (!job.unreadable.empty()) return not_opened(job);

    std::map<std::string, std::uint64_t> merge_warnings;
    const Merged merge = rewrite != Rewrite::none ? merge_first(job, rewrite, entry, merge_warnings) : Merged::none;
    if (merge == Merged::failed) {
        digest_input(job, entry);
        return result;
    }
    const bool merged = merge == Merged::yes;
    const std::string& source = merged ? job.merged : job.input;
    Log log;
    if (!log.open(job.log)) {
        fail(entry, log.failure(job.log));
        digest_input(job, entry);
        return result;
    }

    // What facetor prints, line for line.
    convert::log_banner(log.sink());
    const auto run = std::make_unique<Conversion>();
    ase::LoadResult loaded;
    // The file converted is the input, or facetor-merge's file made of it
    // (which the merge read by itself).
    FileDigest converted;
    converted.path = source;
    std::string bytes;
    const bool scene = format && formats::writes_scenes(*format);
    result.report =
        read_source(*run, source, log.sink(), loaded, converted, keep_bytes || scene ? &bytes : nullptr);
    if (!merged) {
        entry.input = converted;
        if (entry.input.sha256.empty()) entry.input.size = job.size;  // as digest_input records an unreadable input
    } else
        digest_input(job, entry);
    take_check_figures(result.report, entry);
    entry.warnings.insert(merge_warnings.begin(), merge_warnings.end());

    const bool loses = result.report.outcome != report::Outcome::clean || !merge_warnings.empty();
    if (loaded.status == LoadStatus::complete && on_drop != OnDrop::convert && loses) {
        entry.status = Status::skipped;
        log.discard();
        remove_stale(job);
        if (merged) entry.merged = converted;
        return result;
    }
    const convert::End end = convert::write_loaded(*run, loaded, source.c_str(), job.output.c_str(), log.sink(),
                                                   writer_for(format, entry, bytes, source), true);
    if (merged) entry.merged = converted;
    record_end(job, end, loaded, source, log, result.report, entry);
    if (converted_hook)
        result.page_note = converted_hook(entry, result.report,
                                          loaded.status == LoadStatus::complete ? &run->model : nullptr,
                                          keep_bytes ? std::string_view(bytes) : std::string_view());
    run->reset();
    return result;
}

Converted check_file(const Job& job) {
    Converted result;
    result.entry.relative = job.relative;
    result.entry.input.path = job.input;
    if (!job.unreadable.empty()) return not_opened(job);
    result.report = report::check_ase_file(job.input.c_str());
    take_check_figures(result.report, result.entry);
    digest_input(job, result.entry);
    result.entry.status = Status::skipped;
    return result;
}

}  // namespace facetor::tree
