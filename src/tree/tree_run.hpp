// SPDX-License-Identifier: MIT
// facetor-tree: every ASE export under a folder converted into a mirror
// folder, on several threads, with progress, a manifest and shards
// (doc/facetor-tree.1 is the user's description).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "program/entry.hpp"
#include "model/mesh_model.hpp"
#include "report/file_report.hpp"
#include "tree/manifest.hpp"

namespace facetor::tree {

// What a run hands on for DST/index.html, the report page.  `file_read`
// runs in the worker pool as each file is converted (from several threads
// at once), with the file's entry and check, to keep what the page shows of
// it (page::store_picture); shards call it too, so that --join finds it.
// `model` is the mesh of the same read (null when that read did not
// complete); `bytes` the bytes of that read with --contents (else empty).
// What it returns is kept for the page with the file's report.
// `write_page` runs when the manifest is written; `reports` are the checks
// of the files read in this run (a file found up to date is not read again,
// and --join reads none), `notes` what file_read returned for each of them.
// Empty by default: no page is written.
struct PageHook {
    std::function<void(const std::filesystem::path& destination, const Manifest& manifest,
                       const std::vector<report::FileReport>& reports, const std::vector<std::string>& notes)>
        write_page;
    std::function<std::string(const std::filesystem::path& destination, const Entry& entry,
                              const report::FileReport& report, const model::MeshModel* model,
                              std::string_view bytes)>
        file_read;
};

// Runs the program on an argument vector (element 0 its path; UTF-8) and
// returns its exit status (--help, --version and usage errors through
// `streams`, the rest on standard error as it happens): 0 every file converted and nothing lost, 1 a
// file lost geometry, was skipped or failed, 2 a usage error or a refusal
// before any work.  An interrupt ends the process by its signal after the
// manifest is written (it does not return then).
int run_tree(int argc, const char* const* argv, program::Streams streams, const PageHook& hook = {});

}  // namespace facetor::tree
