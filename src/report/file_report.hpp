// SPDX-License-Identifier: MIT
// What facetor-check finds in one file: the objects, what the SMF will hold,
// and every place where the conversion drops or invents geometry.
//
// The file is read by facetor's own reader (ase/structure_readers.hpp) into
// a real model, with a watcher on its events (ase/reader_events.hpp): the
// counts reported are the model's, so they are the count line facetor writes
// for that file, by construction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace facetor::report {

// The four lists, in the order ListKind names them, and their names in a
// report's text.
inline constexpr int list_count = 4;
inline constexpr const char* list_names[list_count] = {"vertex", "face", "texture vertex", "texture face"};

struct ObjectReport {
    std::string name;                             // the "*NODE_NAME" value, empty when there is none
    std::uint64_t line = 0;                       // the "*GEOMOBJECT" line
    std::int64_t vertices = -1;                   // the last vertex count announced in the object, -1 for none
    std::int64_t faces = -1;                      // the last face count, -1 for none
    std::uint64_t taken[list_count] = {};         // entries matched (stored or not)
    std::uint64_t not_taken[list_count] = {};     // entry lines that did not match
    std::uint64_t out_of_range[list_count] = {};  // matched, but their number lies outside the array
};

struct Warning {
    std::uint64_t line = 0;
    std::string kind;  // a stable name: "object-replaced", "unclosed-block", ...
    std::string text;
};

enum class Outcome {
    clean,       // the SMF holds every entry of the file
    warnings,    // something is dropped, invented or suspicious
    unreadable,  // the file cannot be read, or facetor could not hold its mesh
};

struct FileReport {
    std::string file;
    Outcome outcome = Outcome::clean;
    std::string error;  // with `unreadable`: why
    // What the SMF will hold, and the objects (indices into `objects`, -1
    // for none) whose count lines made its vertex and face arrays.
    std::int32_t smf_vertices = 0, smf_faces = 0;
    int vertices_from = -1, faces_from = -1;
    std::vector<ObjectReport> objects;
    std::vector<Warning> warnings;  // in line order
};

// `object "NAME" (line N)` for report.objects[object].
std::string describe_object(const FileReport& report, int object);

// "1 face", "2 faces"; "no faces" for a negative n (nothing announced).
std::string how_many(std::int64_t n, const char* one, const char* many);

// Reads `path` as facetor would and reports on it.  Never throws for
// anything the file holds.
FileReport check_ase_file(const char* path);

}  // namespace facetor::report
