// SPDX-License-Identifier: MIT
// DST/manifest.json: what a facetor-tree run did, file by file.
//
// Its schema is doc/facetor-tree-manifest.schema.json.  Entries are sorted
// by relative path and every figure is the file's, not the run's, so two
// runs over the same tree write the same manifest but for "started" and
// "finished".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace facetor::tree {

inline constexpr const char* manifest_schema_id = "facetor-tree-manifest/1";

struct FileDigest {
    std::string path;  // as facetor-tree formed it (SRC or DST joined with the relative path)
    std::uint64_t size = 0;
    std::string sha256;
};

// What happened to a file.
enum class Status {
    converted,                // written, and the check found nothing lost
    converted_with_warnings,  // written, but the check found geometry dropped or invented
    skipped,                  // not written: --on-drop skip or stop
    failed,                   // it could not be read, held or written
};
const char* status_name(Status status);
std::optional<Status> parse_status(const std::string& name);

struct Entry {
    std::string relative;  // '/'-separated, below SRC
    FileDigest input;
    std::optional<FileDigest> output, log;
    std::optional<FileDigest> merged;  // with --merge or --repair: facetor-merge's rewrite, which was converted
    Status status = Status::failed;
    std::string error;  // with `failed`: why
    // The check's figures.
    std::string outcome;  // "clean", "warnings" or "unreadable"
    std::int64_t faces_announced = 0, faces_kept = 0;
    std::int64_t smf_vertices = 0, smf_faces = 0;
    std::map<std::string, std::uint64_t> warnings;  // kind -> how many
};

struct RunOptions {
    std::string format = "smf";
    bool log = false;
    std::string on_drop = "convert";
    std::string rewrite = "none";          // "merge" or "repair": each input through facetor-merge first
    int shard_index = 0, shard_count = 0;  // 0 and 0: the whole tree
    bool contents = false;                 // --contents: the page's rows say what each file holds
    bool operator==(const RunOptions&) const = default;
};

struct Manifest {
    std::string generator;
    std::string source, destination;
    RunOptions options;
    std::string started, finished;  // ISO 8601, UTC
    bool interrupted = false;
    std::vector<Entry> files;  // sorted by `relative`
};

// The manifest as JSON text, totals included.
std::string manifest_json(const Manifest& manifest);

// Reads a manifest that manifest_json wrote; false, with `why` set, for a
// file that is missing, unreadable, not a regular file (a FIFO, a device, a
// link to either: never opened so as to wait or read without end), longer
// than `max_bytes`, or not such a manifest.
inline constexpr std::uint64_t max_manifest_bytes = std::uint64_t{256} << 20;
bool read_manifest(const std::string& path, Manifest& manifest, std::string& why,
                   std::uint64_t max_bytes = max_manifest_bytes);

// The file name of shard K of N's manifest, and of the whole run's.
std::string shard_manifest_name(int index, int count);
inline constexpr const char* manifest_name = "manifest.json";

// The current time as ISO 8601 UTC with seconds ("2026-12-24T06:00:00Z").
std::string utc_now();

}  // namespace facetor::tree
