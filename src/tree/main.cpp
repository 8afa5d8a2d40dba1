// SPDX-License-Identifier: MIT
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "contents/contents.hpp"
#include "page/report_page.hpp"
#include "program/entry.hpp"
#include "tree/plan.hpp"
#include "tree/system.hpp"
#include "tree/tree_run.hpp"

// facetor-tree (tree_run.hpp), with the report page DST/index.html
// (page/report_page.hpp) written in its hook once the manifest is.

namespace {

#ifdef _WIN32
constexpr const char* separators = "/\\";
#else
constexpr const char* separators = "/";  // a backslash is part of a name
#endif

// Whether a file not read in this run may be read again for its row: only
// the input this program would form from the manifest's SRC, and only a
// regular file of the size recorded.  A join takes its entries from shard
// manifests, which must not lead it to read anything else (a device, a
// FIFO, a file outside SRC).
bool may_read(const facetor::tree::Manifest& manifest, const facetor::tree::Entry& e) {
    const std::string& source = manifest.source;
    const std::string formed = source.empty() || source.back() == '/' ? source + e.relative : source + "/" + e.relative;
    if (e.input.path != formed || e.relative.empty() || e.relative.front() == '/') return false;
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t next = e.relative.find('/', at);
        if (e.relative.compare(at, next == std::string::npos ? std::string::npos : next - at, "..") == 0) return false;
        at = next == std::string::npos ? next : next + 1;
    }
    facetor::tree::FileTimes t;
    std::error_code ec;
    return facetor::tree::file_times(e.input.path, t) && t.size == e.input.size &&
           std::filesystem::is_regular_file(facetor::tree::path_of(e.input.path), ec);
}

// The key of the bytes converted: facetor-merge's rewrite, with --merge or
// --repair; with --contents, of a picture in the materials' colours.
std::string key_of(const facetor::tree::Entry& e, bool contents) {
    if (!e.output) return {};
    return facetor::page::picture_key(e.merged ? e.merged->sha256 : e.input.sha256, contents);
}

// Each file's picture, kept under DST as it is converted (in the pool);
// with --contents (`bytes` given), what the file holds from the same bytes,
// which the picture's colours and the row's details take.
std::string store_picture(const std::filesystem::path& destination, const facetor::tree::Entry& e,
                          const facetor::report::FileReport& report, const facetor::model::MeshModel* model,
                          std::string_view bytes) {
    const std::string key = key_of(e, !bytes.empty());
    if (key.empty()) return {};
    if (bytes.empty()) {
        (void)facetor::page::store_picture(destination, key, report, model);
        return {};
    }
    const facetor::contents::Contents contents =
        facetor::contents::contents_of_text(bytes, (e.merged ? e.merged->path : e.input.path).c_str(), report, {});
    (void)facetor::page::store_picture(destination, key, report, model, &contents);
    return facetor::page::contents_note(report, contents);
}

// A row per file of the manifest, in its order, each linking to the file
// written for it (relative to DST, where the page is).  A shard writes no
// page but its rows file: the join writes the whole tree's page from the
// shards' rows files.
void write_index(const std::filesystem::path& destination, const facetor::tree::Manifest& manifest,
                 const std::vector<facetor::report::FileReport>& reports, const std::vector<std::string>& notes,
                 facetor::io::ByteSink& err) {
    std::map<std::string, std::size_t> by_input;
    for (std::size_t i = 0; i < reports.size(); ++i) by_input[reports[i].file] = i;
    std::vector<facetor::page::TreeFile> files;
    for (const facetor::tree::Entry& e : manifest.files) {
        facetor::page::TreeFile& f = files.emplace_back();
        f.relative = e.relative;
        f.path = e.input.path;
        f.key = key_of(e, manifest.options.contents);
        if (e.status == facetor::tree::Status::failed) f.failed = e.error;
        if (e.status == facetor::tree::Status::skipped) f.failed = "skipped: not written (--on-drop)";
        if (const auto found = by_input.find(e.merged ? e.merged->path : e.input.path); found != by_input.end()) {
            f.report = &reports[found->second];
            if (found->second < notes.size()) f.contents = notes[found->second];
        }
        // The page would read the file for a row stored nowhere: not any file.
        f.may_read = [&manifest, &e] { return may_read(manifest, e); };
        f.not_read_again =
            "not read again: " + (e.error.empty() ? std::string(facetor::tree::status_name(e.status)) : e.error);
        if (e.output) {
            // Below DST the output sits where its input sits below SRC, under its own file name.
            const std::string& out = e.output->path;
            const std::size_t name = out.find_last_of(separators) + 1;  // 0 when there is no separator
            const std::size_t folder = e.relative.rfind('/');
            f.link = (folder == std::string::npos ? std::string() : e.relative.substr(0, folder + 1)) + out.substr(name);
        }
    }
    if (manifest.options.shard_count > 0) {
        const std::string name =
            facetor::page::rows_file_name(manifest.options.shard_index, manifest.options.shard_count);
        if (!facetor::page::write_tree_rows(destination, files, name)) {
            const std::u8string path = (destination / facetor::page::picture_folder / name).u8string();
            err.print("facetor-tree: ", std::string(path.begin(), path.end()), ": cannot be written\n");
            static_cast<void>(err.flush());
        }
        return;
    }
    if (const std::u8string index = (destination / "index.html").u8string();
        facetor::tree::is_other_than_file(std::string(index.begin(), index.end()))) {
        err.print("facetor-tree: ", std::string(index.begin(), index.end()), ": not a regular file: no page written\n");
        static_cast<void>(err.flush());
        return;
    }
    if (!facetor::page::write_tree_page(destination, files, "facetor-tree " + manifest.source, true)) {
        // Now, in its place among the run's other messages.
        const std::u8string name = (destination / "index.html").u8string();
        err.print("facetor-tree: ", std::string(name.begin(), name.end()), ": cannot be written\n");
        static_cast<void>(err.flush());
    }
}

int run(int argc, const char* const* argv, facetor::program::Streams streams) {
    facetor::tree::PageHook hook;
    hook.write_page = [&streams](const std::filesystem::path& destination, const facetor::tree::Manifest& manifest,
                                 const std::vector<facetor::report::FileReport>& reports,
                                 const std::vector<std::string>& notes) {
        write_index(destination, manifest, reports, notes, streams.err);
    };
    hook.file_read = store_picture;
    return facetor::tree::run_tree(argc, argv, streams, hook);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    return facetor::program::enter(facetor::program::ProgramId::tree, run, argc, argv);
}
