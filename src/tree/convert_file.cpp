// SPDX-License-Identifier: MIT
#include "tree/convert_file.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "facetor/facetor.hpp"
#include "formats/export.hpp"
#include "io/output_file.hpp"
#include "io/platform.hpp"
#include "smf/smf_writer.hpp"
#include "tree/sha256.hpp"
#include "tree/version.hpp"

namespace facetor::tree {
namespace {

// The checked output file, opened and closed in the lock's turns; the bytes
// in between are written without it.
class LockedOutput {
public:
    explicit LockedOutput(OutputLock& lock) : lock_(lock) {}
    ~LockedOutput() { discard(); }
    LockedOutput(const LockedOutput&) = delete;
    LockedOutput& operator=(const LockedOutput&) = delete;

    bool open(const std::string& path) {
        std::error_code ec;
        std::filesystem::create_directories(path_of(path).parent_path(), ec);
        const std::lock_guard hold(lock_.mutex);
        open_ = file_.open(path.c_str());
        path_ = path;
        return open_;
    }
    io::OutputFile& file() { return file_; }
    bool commit() {
        if (!open_) return false;
        const bool flushed = file_.sink().flush();  // the bytes go out outside the lock
                                                    // A file that the new one replaces is freed when its last user lets
        // go of it: with this one open, that is here, after the lock's turn,
        // and not inside the rename.  (Windows would refuse the rename.)
#ifdef _WIN32
        std::FILE* replaced = nullptr;
#else
        std::FILE* replaced = io::open_for_reading(path_.c_str());
#endif
        bool ok = false;
        {
            const std::lock_guard hold(lock_.mutex);
            open_ = false;
            ok = file_.commit() && flushed;
        }
        if (replaced != nullptr) std::fclose(replaced);
        return ok;
    }
    void discard() {
        if (!open_) return;
        const std::lock_guard hold(lock_.mutex);
        file_.discard();
        open_ = false;
    }

private:
    OutputLock& lock_;
    io::OutputFile file_;
    std::string path_;
    bool open_ = false;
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

Converted convert_file(const Job& job, std::optional<formats::Format> format, OnDrop on_drop, OutputLock& lock) {
    Converted result;
    Entry& entry = result.entry;
    entry.relative = job.relative;
    entry.input.path = job.input;

    // The log: a file through the checked output, or nowhere.
    LockedOutput log_file(lock);
    char nowhere_block[io::ByteSink::min_capacity];
    io::ByteSink nowhere(-1, nowhere_block, sizeof nowhere_block);
    nowhere.fail();
    if (!job.log.empty() && !log_file.open(job.log)) {
        entry.status = Status::failed;
        entry.error = job.log + " cannot be written";
        entry.outcome = "unreadable";
        if (!hash_file(job.input, entry.input.sha256, entry.input.size)) entry.input.size = job.size;
        return result;
    }
    io::ByteSink& log = job.log.empty() ? nowhere : log_file.file().sink();

    // What facetor prints, line for line (its conversion run).
    log.print(program_name, " v", version_major, '.', version_minor, " | ", "ASE to SMF mesh converter\n");
    const auto run = std::make_unique<Conversion>();
    ase::LoadResult loaded;
    result.report = report::check_and_load(*run, job.input.c_str(), log, loaded);
    take_check_figures(result.report, entry);

    bool written = false;
    switch (loaded.status) {
        case LoadStatus::unreadable:
            log.print("** Could not read ", job.input, " **\n");
            entry.error = job.input + " cannot be read";
            break;
        case LoadStatus::out_of_memory:
            log.print("** Could not allocate ", loaded.unallocated_count.view(), " **\n");
            entry.error = "no memory for " + std::string(loaded.unallocated_count.view()) + " entries";
            break;
        case LoadStatus::complete:
            if (on_drop != OnDrop::convert && result.report.outcome != report::Outcome::clean) {
                entry.status = Status::skipped;
                log_file.discard();
                break;
            }
            if (format) {
                // The writers open and commit their own checked output
                // file: the whole write takes the lock's turn.
                std::error_code ec;
                std::filesystem::create_directories(path_of(job.output).parent_path(), ec);
                formats::ExportResult r;
                {
                    const std::lock_guard hold(lock.mutex);
                    r = formats::write_model(*format, run->model, job.output.c_str(), formats::ExportOptions{});
                }
                written = r.ok;
                if (r.ok && r.dropped_faces > 0)
                    entry.warnings["export-dropped-face"] += static_cast<std::uint64_t>(r.dropped_faces);
                if (!r.ok) {
                    log.print("** Could not write ", job.output, " **\n");
                    entry.error = r.error;
                    break;
                }
            } else {
                {
                    LockedOutput out(lock);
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
                    entry.error = job.output + " cannot be written";
                    break;
                }
                log.print(".SMF File Format Write Complete\n");
            }
            model::release_mesh_arrays(run->model);
            log.print(job.input, " successfully converted to ", job.output, '\n');
            break;
    }
    run->reset();

    if (!job.log.empty() && entry.status != Status::skipped) {
        if (log_file.commit()) {
            entry.log = digest(job.log, entry.error);
        } else {
            written = false;
            entry.error = job.log + " cannot be written";
        }
    }
    if (written) entry.output = digest(job.output, entry.error);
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
