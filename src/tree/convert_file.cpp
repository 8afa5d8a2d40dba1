// SPDX-License-Identifier: MIT
#include "tree/convert_file.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "facetor/facetor.hpp"
#include "formats/export.hpp"
#include "io/output_file.hpp"
#include "rewrite/rewrite.hpp"
#include "smf/smf_writer.hpp"
#include "tree/sha256.hpp"
#include "tree/version.hpp"

namespace facetor::tree {
namespace {

// The checked output file (several may be open at once, one per thread and
// file: the signal guard has a slot for each), in a folder made as needed.
class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool open(const std::string& path) {
        std::error_code ec;
        std::filesystem::create_directories(path_of(path).parent_path(), ec);
        cause_ = file_.open(path.c_str());
        open_ = cause_ == io::no_cause;
        return open_;
    }
    io::OutputFile& file() { return file_; }
    bool commit() {
        if (!open_) return false;
        open_ = false;
        cause_ = file_.commit();
        return cause_ == io::no_cause;
    }
    // The failed open's or commit's message for the manifest:
    // "PATH: cannot write it: CAUSE" (File too large past the size limit).
    std::string failure(const std::string& path) const {
        return path + ": cannot write it" +
               (cause_ != io::no_cause ? std::string(": ") + io::describe(cause_).c_str() : std::string());
    }
    void discard() {
        if (open_) file_.discard();
        open_ = false;
    }

private:
    io::OutputFile file_;  // discards an uncommitted file when it goes
    bool open_ = false;
    io::Cause cause_ = io::no_cause;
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

Converted convert_file(const Job& job, std::optional<formats::Format> format, OnDrop on_drop, Rewrite rewrite) {
    Converted result;
    Entry& entry = result.entry;
    entry.relative = job.relative;
    entry.input.path = job.input;

    // facetor-merge first, when asked: its file is what facetor reads.
    std::string source = job.input;
    std::map<std::string, std::uint64_t> merge_warnings;
    bool merged = false;
    if (rewrite != Rewrite::none) {
        rewrite::Options options;
        options.repair = rewrite == Rewrite::repair;
        options.program = "facetor-tree";
        std::error_code ec;
        std::filesystem::create_directories(path_of(job.merged).parent_path(), ec);
        const rewrite::Result r = rewrite::merge_file(job.input.c_str(), job.merged.c_str(), options);
        // Input that is no ASE text is not merged; it converts as facetor
        // converts it, and its row says what the check says.
        if (r.status == report::Verdict::failed && !r.not_ase_text) {
            entry.status = Status::failed;
            entry.error = r.messages.empty() ? job.input + " cannot be merged" : r.messages.back();
            entry.outcome = "unreadable";
            if (!hash_file(job.input, entry.input.sha256, entry.input.size)) entry.input.size = job.size;
            return result;
        }
        const auto beyond = static_cast<std::uint64_t>(r.texture_vertices_beyond_table + r.texture_faces_beyond_table);
        if (beyond > 0) merge_warnings["merge-texture-beyond-table"] = beyond;
        if (r.faces_repairable > r.faces_repaired)
            merge_warnings["merge-faces-not-repaired"] =
                static_cast<std::uint64_t>(r.faces_repairable - r.faces_repaired);
        merged = r.status != report::Verdict::failed;
        if (merged) source = job.merged;
    }

    // The log: a file through the checked output, or nowhere.
    Output log_file;
    char nowhere_block[io::ByteSink::min_capacity];
    io::ByteSink nowhere(-1, nowhere_block, sizeof nowhere_block);
    nowhere.fail();
    if (!job.log.empty() && !log_file.open(job.log)) {
        entry.status = Status::failed;
        entry.error = log_file.failure(job.log);
        entry.outcome = "unreadable";
        if (!hash_file(job.input, entry.input.sha256, entry.input.size)) entry.input.size = job.size;
        return result;
    }
    io::ByteSink& log = job.log.empty() ? nowhere : log_file.file().sink();

    // What facetor prints, line for line (its conversion run).
    log.print(program_name, " v", version_major, '.', version_minor, " | ", "ASE to SMF mesh converter\n");
    const auto run = std::make_unique<Conversion>();
    ase::LoadResult loaded;
    result.report = report::check_and_load(*run, source.c_str(), log, loaded);
    take_check_figures(result.report, entry);
    entry.warnings.insert(merge_warnings.begin(), merge_warnings.end());

    bool written = false;
    switch (loaded.status) {
        case LoadStatus::unreadable:
            log.print("** Could not read ", source, " **\n");
            entry.error = source + " cannot be read";
            break;
        case LoadStatus::out_of_memory:
            log.print("** Could not allocate ", loaded.unallocated_count.view(), " **\n");
            entry.error = "no memory for " + std::string(loaded.unallocated_count.view()) + " entries";
            break;
        case LoadStatus::complete:
            if (on_drop != OnDrop::convert &&
                (result.report.outcome != report::Outcome::clean || !merge_warnings.empty())) {
                entry.status = Status::skipped;
                log_file.discard();
                break;
            }
            if (format) {
                // The writers open and commit their own checked output file.
                std::error_code ec;
                std::filesystem::create_directories(path_of(job.output).parent_path(), ec);
                const formats::ExportResult r =
                    formats::write_model(*format, run->model, job.output.c_str(), formats::ExportOptions{});
                written = r.verdict != report::Verdict::failed;
                if (written && r.dropped_faces > 0)
                    entry.warnings["export-dropped-face"] += static_cast<std::uint64_t>(r.dropped_faces);
                if (!written) {
                    log.print("** Could not write ", job.output, " **\n");
                    entry.error = r.error;
                    break;
                }
            } else {
                Output out;
                {
                    if (out.open(job.output)) {
                        const model::MeshModel& m = run->model;
                        // As the SMF writer sizes its file.
                        out.file().expect(512 + 36 * static_cast<std::uint64_t>(m.NumVerts) +
                                          96 * static_cast<std::uint64_t>(m.NumFaces));
                        smf::write_smf_body(out.file().sink(), m, run->memo);
                        written = out.commit();
                    }
                }
                if (!written) {
                    log.print("** Could not write ", job.output, " **\n");
                    entry.error = out.failure(job.output);
                    break;
                }
                log.print(".SMF File Format Write Complete\n");
            }
            model::release_mesh_arrays(run->model);
            log.print(source, " successfully converted to ", job.output, '\n');
            break;
    }
    run->reset();

    if (!job.log.empty() && entry.status != Status::skipped) {
        if (log_file.commit()) {
            entry.log = digest(job.log, entry.error);
        } else {
            written = false;
            entry.error = log_file.failure(job.log);
        }
    }
    if (written) entry.output = digest(job.output, entry.error);
    if (merged) entry.merged = digest(job.merged, entry.error);
    if (!hash_file(job.input, entry.input.sha256, entry.input.size)) entry.input.size = job.size;

    if (entry.status != Status::skipped) {
        if (written && entry.output && entry.error.empty())
            entry.status = result.report.outcome == report::Outcome::clean && entry.warnings.empty()
                               ? Status::converted
                               : Status::converted_with_warnings;
        else
            entry.status = Status::failed;
    }
    return result;
}

Converted check_file(const Job& job) {
    Converted result;
    result.entry.relative = job.relative;
    result.entry.input.path = job.input;
    result.report = report::check_ase_file(job.input.c_str());
    take_check_figures(result.report, result.entry);
    if (!hash_file(job.input, result.entry.input.sha256, result.entry.input.size)) result.entry.input.size = job.size;
    result.entry.status = Status::skipped;
    return result;
}

}  // namespace facetor::tree
