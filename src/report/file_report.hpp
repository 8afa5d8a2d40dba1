// SPDX-License-Identifier: MIT
// What facetor-check finds in one file: the objects, what the SMF will hold,
// and every place where the conversion drops or invents geometry.
//
// The file is read by facetor's own reader (ase/structure_readers.hpp) into
// a real model, with a watcher on its events (ase/reader_events.hpp): the
// counts reported are the model's, so they are the count line facetor writes
// for that file, by construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "ase/list_kinds.hpp"

namespace facetor {
struct Conversion;
namespace io {
class ByteSink;
class ByteSource;
}  // namespace io
namespace ase {
struct LoadResult;
}
}  // namespace facetor

namespace facetor::report {

// Per-list counts are indexed by ListKind (ase/list_table.hpp names each list).
inline constexpr int list_count = ase::list_kind_count;

// One record per "*GEOMOBJECT", wherever it stands: 160 bytes, its name included up to 15
// bytes (about 170 with the vector's slack), the report's memory per object
// beyond facetor's own; the manual states that bound.
struct ObjectReport {
    std::string name;                             // the "*NODE_NAME" value, empty when there is none
    std::uint64_t line = 0;                       // the "*GEOMOBJECT" line
    std::int64_t vertices = -1;                   // the last vertex count announced in the object, -1 for none
    std::int64_t faces = -1;                      // the last face count, -1 for none
    std::uint64_t taken[list_count] = {};         // entries matched (stored or not)
    std::uint64_t not_taken[list_count] = {};     // entry lines that did not match
    std::uint64_t out_of_range[list_count] = {};  // matched, but their number lies outside the array
    // False for an object facetor's reader never enters (inside a skipped
    // block, or met by a reader below the top level): its geometry is lost
    // whole.  Such an object has no name and no vertex count from the
    // reader (it reads none of its lines), and `faces` is the last
    // "*MESH_NUMFACES" value met in it, -1 for none.
    bool entered = true;
};

// Every kind of warning the check gives, in one table: its stable name and
// the hint that comes with it.  A new kind is an enumerator and a row here
// and the code that gives it; Check.TheManualListsEveryWarningKindAndNoOther
// fails until facetor-check.1 (WARNINGS) and the schema's list of kinds
// (doc/facetor-check.schema.json) name it too.
enum class WarningKind : std::uint8_t {
    object_replaced,
    object_not_entered,
    object_in_skipped_block,
    unclosed_block,
    entry_not_taken,
    entry_out_of_range,
    count_mismatch,
    texture_before_vertices,
    texture_outside_table,
    last_line_unread,
    list_discarded,
    mixed_objects,
    texture_vertex_missing,
    keyword_joined_to_brace,
    mesh_in_skipped_block,
    not_ase_text,
};
inline constexpr WarningKind last_warning_kind = WarningKind::not_ase_text;

struct WarningKindInfo {
    WarningKind kind;
    const char* name;  // "object-replaced", ...
    const char* hint;  // what to do about it
};
// The hints that name facetor-split, facetor-merge and --repair are for those
// programs; each hint is one cell here, so one can be reworded or dropped alone.
inline constexpr WarningKindInfo warning_kinds[] = {
    {WarningKind::object_replaced, "object-replaced",
     "facetor converts the last object with count lines: facetor-merge keeps every object (all of them as one "
     "mesh), facetor-split writes each to a file of its own"},
    {WarningKind::object_not_entered, "object-not-entered",
     "facetor-merge (or facetor-split) keeps every object: they read the file by its braces; or put the closing "
     "'}' of the object before it in the first column"},
    {WarningKind::object_in_skipped_block, "object-in-skipped-block",
     "facetor-merge (or facetor-split) keeps every object, also those inside groups and other blocks; or "
     "re-export without groups"},
    {WarningKind::unclosed_block, "unclosed-block",
     "facetor-merge (or facetor-split) keeps every object, reading the file by its braces; or close the block "
     "where its layout ends, or re-export"},
    {WarningKind::entry_not_taken, "entry-not-taken",
     "facetor-merge --repair reads face lines that lack the colon after the face number; other lines: rewrite "
     "them in their pattern, or re-export with a complete ASE writer"},
    {WarningKind::entry_out_of_range, "entry-out-of-range",
     "re-export so that every list is numbered from 0 below its count, after its count line"},
    {WarningKind::count_mismatch, "count-mismatch",
     "re-export so that each count matches its list; the SMF otherwise holds faces or vertices of zeros"},
    {WarningKind::texture_before_vertices, "texture-before-vertices",
     "re-export with the texture vertex list before the texture face list"},
    {WarningKind::texture_outside_table, "texture-outside-table",
     "the texture table holds 4096 texture vertices: re-export with fewer, or split the object in the modeller "
     "so that each part needs fewer"},
    {WarningKind::last_line_unread, "last-line-unread", "end the file with a line end"},
    {WarningKind::list_discarded, "list-discarded", "remove the second count line, or re-export"},
    {WarningKind::mixed_objects, "mixed-objects",
     "give every object both count lines, or convert one object at a time (facetor-split)"},
    {WarningKind::texture_vertex_missing, "texture-vertex-missing",
     "re-export so that each texture face names texture vertices of its own object's texture vertex list"},
    {WarningKind::keyword_joined_to_brace, "keyword-joined-to-brace",
     "put a blank between the keyword and its '{', as exporters write it (\"*GEOMOBJECT {\", \"*MESH {\")"},
    {WarningKind::mesh_in_skipped_block, "mesh-in-skipped-block",
     "remove the stray '{' (or close the block it opens) in the block before the *MESH, or re-export"},
    {WarningKind::not_ase_text, "not-ase-text", "convert or unpack the file to an 8-bit ASE text export first"},
};
static_assert(std::size(warning_kinds) == static_cast<std::size_t>(last_warning_kind) + 1, "one row per WarningKind");
static_assert(
    [] {
        for (std::size_t k = 0; k < std::size(warning_kinds); ++k)
            if (static_cast<std::size_t>(warning_kinds[k].kind) != k) return false;
        return true;
    }(),
    "the rows in the order of WarningKind");

inline const WarningKindInfo& info_of(WarningKind kind) { return warning_kinds[static_cast<int>(kind)]; }

struct Warning {
    std::uint64_t line = 0;
    std::string kind;  // a stable name: info_of(id).name
    std::string text;
    WarningKind id = WarningKind::not_ase_text;
    // The numbers the text gives, for programs; -1 or empty where a kind has none.
    std::int64_t lost_vertices = -1, lost_faces = -1;  // object-replaced, list-discarded
    std::int64_t count = -1;                           // lines, entries or faces that the warning groups
    std::string reason;                                // entry-not-taken, entry-out-of-range: a word
    std::string keyword;                               // unclosed-block: the block's keyword
    std::uint64_t margin_line = 0;                     // unclosed-block: where its layout would close it, 0 for nowhere
};

enum class Outcome {
    clean,       // the SMF holds every entry of the file
    warnings,    // something is dropped, invented or suspicious
    unreadable,  // the file cannot be read, or facetor could not hold its mesh
};

// "clean", "warnings", "unreadable": the outcome as the JSON and the page name it.
inline const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::clean:
            return "clean";
        case Outcome::warnings:
            return "warnings";
        case Outcome::unreadable:
            break;
    }
    return "unreadable";
}

struct [[nodiscard]] FileReport {
    std::string file;
    Outcome outcome = Outcome::clean;
    std::string error;  // with `unreadable`: why
    // False when facetor writes no SMF for the file (it cannot be read, or a
    // count's array cannot be made): the counts below then mean nothing.
    bool smf_written = true;
    // What the SMF will hold, and the objects (indices into `objects`, -1
    // for none) whose count lines made its vertex and face arrays.
    std::int32_t smf_vertices = 0, smf_faces = 0;
    int vertices_from = -1, faces_from = -1;
    // Faces: announced by every "*MESH_NUMFACES" line of the file, read or
    // not (negative counts as 0); kept, the SMF's faces; of those, the ones
    // written as zeros because their list did not fill them, and the ones
    // whose texture coordinates are all 0 because none of the three texture
    // vertices they name holds a value from the file (outside the texture
    // table, or not given by a texture vertex entry before the face's line).
    std::uint64_t faces_announced = 0, faces_zero_filled = 0, faces_kept = 0, faces_without_texture = 0;
    std::vector<ObjectReport> objects;
    std::vector<Warning> warnings;  // in line order
};

// `object "NAME" (line N)` for report.objects[object]; "the object at line
// N, not read" for one facetor does not enter.
std::string describe_object(const FileReport& report, int object);

// "1 face", "2 faces"; "no faces" for a negative n (nothing announced).
std::string how_many(std::int64_t n, const char* one, const char* many);

// Reads `path` as facetor would, reading it once from its start to its end
// (a pipe, a FIFO or a /proc file reads as a file does), and reports on it.
// Never throws for anything the file holds; std::bad_alloc when the report
// itself cannot be held in memory.
FileReport check_ase_file(const char* path);

// The same report over a source already open (or whose open failed: the
// report then says why), for a caller that wants the input's bytes for
// something else too and reads them once (an observer of the source keeps
// them, say), or that checks many files in memory: `run` is a new
// Conversion (or one reset), which a caller may reuse for the next file
// after resetting it.  `name` is the report's file.  No entry is stored and
// no log is written; the source is read as far as the reading goes and left
// open.
FileReport check_ase_source(Conversion& run, io::ByteSource& source, const char* name);

// The same report from a read that also serves a conversion: `path` is read
// into `run` (a new Conversion) with facetor's own log going to `log`, as
// load_ase_file reads it, and `loaded` says how the read ended.  run.model
// then holds the mesh that write_smf_file writes; the caller resets the run.
FileReport check_and_load(Conversion& run, const char* path, io::ByteSink& log, ase::LoadResult& loaded);

// The same over a source already open (or whose open failed: the report
// then says why), for a caller that reads the input once for several ends,
// an observer of the source hashing it, say; `name` is the report's file.
// The source is read as far as the reading goes and left open.
FileReport check_and_load(Conversion& run, io::ByteSource& source, const char* name, io::ByteSink& log,
                          ase::LoadResult& loaded);

}  // namespace facetor::report
