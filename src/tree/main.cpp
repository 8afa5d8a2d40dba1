// SPDX-License-Identifier: MIT
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "page/report_page.hpp"
#include "program/entry.hpp"
#include "tree/tree_run.hpp"

// facetor-tree (tree_run.hpp), with the report page DST/index.html
// (page/report_page.hpp) written in its hook once the manifest is.

namespace {

// A row per file of the manifest, in its order, each linking to the file
// written for it (relative to DST, where the page is).  A file read in this
// run has its report already; the others (up to date, or a join's) are
// checked again.  A shard writes no page: the join writes the whole tree's.
void write_index(const std::filesystem::path& destination, const facetor::tree::Manifest& manifest,
                 const std::vector<facetor::report::FileReport>& reports, facetor::io::ByteSink& err) {
    if (manifest.options.shard_count > 0) return;
    std::map<std::string, const facetor::report::FileReport*> by_input;
    for (const facetor::report::FileReport& r : reports) by_input[r.file] = &r;
    std::vector<facetor::page::PageRow> rows;
    for (const facetor::tree::Entry& e : manifest.files) {
        const auto found = by_input.find(e.input.path);
        rows.push_back(found != by_input.end() ? facetor::page::row_from_report(*found->second, {})
                                               : facetor::page::row_for_file(e.input.path.c_str(), {}));
        if (e.output) {
            // Below DST the output sits where its input sits below SRC, under its own file name.
            const std::string& out = e.output->path;
            const std::size_t name = out.find_last_of("/\\") + 1;  // 0 when there is no separator
            const std::size_t folder = e.relative.rfind('/');
            rows.back().link =
                (folder == std::string::npos ? std::string() : e.relative.substr(0, folder + 1)) + out.substr(name);
        }
    }
    // UTF-8, as every path inside the programs (path::string would be the
    // system's code page on Windows).
    const std::u8string name = (destination / "index.html").u8string();
    const std::string index(name.begin(), name.end());
    if (!facetor::page::write_page_file(index.c_str(), rows, "facetor-tree " + manifest.source)) {
        // Now, in its place among the run's other messages.
        err.print("facetor-tree: ", index, ": cannot be written\n");
        static_cast<void>(err.flush());
    }
}

int run(int argc, const char* const* argv, facetor::program::Streams streams) {
    facetor::tree::PageHook hook;
    hook.write_page = [&streams](const std::filesystem::path& destination, const facetor::tree::Manifest& manifest,
                                 const std::vector<facetor::report::FileReport>& reports) {
        write_index(destination, manifest, reports, streams.err);
    };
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
