// SPDX-License-Identifier: MIT
// What the readers can tell a watcher while they read: where objects, count
// lines, lists and skipped blocks are, and what became of every entry line.
//
// The conversion has no watcher (ReaderContext::events is null), so it only
// pays a test of that pointer at each event.  facetor-check watches, to tell
// the user what a conversion keeps and what it drops, through the very same
// reading code: what it reports is what facetor does, by construction.
// Every event carries the line number (line_stream.hpp) of the line it
// concerns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ase/list_kinds.hpp"

namespace facetor::ase {

enum class CountKind { vertices, faces };

// Every event does nothing unless a watcher overrides it: a watcher names
// only the events it cares for.
class ReaderEvents {
public:
    virtual ~ReaderEvents() = default;

    // False for a watcher that reads only what the events tell and wants no
    // model: the count lines still size the arrays (and can fail to), but
    // the entries are matched and judged without being stored.
    virtual bool wants_model() const { return true; }

    // Before the first line is read: the input's first bytes (up to 4, fewer
    // when it is shorter), from the very read that the lines come from.
    virtual void input_begins(std::string_view /*first_bytes*/) {}
    // Instead, when the input was opened but no read buffer could be had
    // (the reading ends as unreadable, and facetor says it cannot read it).
    virtual void no_read_buffer() {}
    // The top level's "*3DSMAX_ASCIIEXPORT" line.
    virtual void export_header(std::uint64_t /*line*/) {}
    // A "*GEOMOBJECT" line at the top level, and its "*NODE_NAME" line.
    virtual void object_begins(std::uint64_t /*line*/) {}
    virtual void object_named(std::uint64_t /*line*/, std::string_view /*name*/) {}
    // A count line and the count it sized its array with; `allocated` is
    // false when the array could not be had (the reading then stops).
    virtual void count_line(std::uint64_t /*line*/, CountKind /*kind*/, std::int32_t /*count*/, bool /*allocated*/) {}
    // A list's opening line.
    virtual void list_begins(std::uint64_t /*line*/, ListKind /*kind*/) {}
    // An entry line that matched: `number` is its index, `stored` false when
    // it lies outside its array or table (it is logged, not stored).
    virtual void entry_taken(std::uint64_t /*line*/, ListKind /*kind*/, std::int32_t /*number*/, bool /*stored*/) {}
    // An entry line whose pattern was not matched in full: the parser's
    // match says how many fields were assigned, where in `value` matching
    // stopped and why (entry_parsers.hpp); `value` is followed by a NUL.
    virtual void entry_not_taken(std::uint64_t /*line*/, ListKind /*kind*/, std::string_view /*value*/,
                                 EntryMatch /*match*/) {}
    // An entry line that came with the end of the input (no line end after
    // it), and so was not read.
    virtual void last_line_unread(std::uint64_t /*line*/, ListKind /*kind*/) {}
    // A block that nobody reads, opened by a line whose keyword is
    // `keyword`, from its opening line to its closing line, or to the end of
    // the input (`closed` false).  `margin_line` is the first line after the
    // opening one that starts at the left margin with a keyword that only
    // stands at the top level ("*GEOMOBJECT", "*MATERIAL_LIST", ...), 0 for
    // none: where a reader of the file's layout would have seen it close.
    virtual void block_skipped(std::uint64_t /*first_line*/, std::uint64_t /*last_line*/, bool /*closed*/,
                               std::string_view /*keyword*/, std::uint64_t /*margin_line*/) {}
    // A "*GEOMOBJECT" line inside a skipped block.
    virtual void object_in_skipped_block(std::uint64_t /*line*/) {}
    // A "*GEOMOBJECT" line that a reader below the top level met, and so did
    // not enter: inside an object (whose closing '}' was not in the first
    // column), a mesh, or a list that was not closed.
    enum class Level : std::uint8_t { object, mesh, list };
    virtual void object_not_entered(std::uint64_t /*line*/, Level /*level*/) {}
    // A texture face entry that was stored (its face lies in the array),
    // with the texture vertex numbers its three corners name: a number
    // outside the texture table gives that corner S and T of 0, as does one
    // that no texture vertex entry has filled yet.
    virtual void texture_face_stored(std::uint64_t /*line*/, std::int32_t /*face*/, std::int32_t /*t1*/,
                                     std::int32_t /*t2*/, std::int32_t /*t3*/) {}
    // A line whose keyword is one the reader of its level looks for with a
    // '{' right after it, no blank between ("*GEOMOBJECT{" at the top level,
    // "*MESH{" in an object, "*MESH_VERTEX_LIST{" in a mesh): to the reader
    // it is another keyword, so the block is skipped, or at the top level
    // its lines are read as top-level lines.  `keyword` is the keyword
    // looked for.
    virtual void keyword_joined_to_brace(std::uint64_t /*line*/, std::string_view /*keyword*/) {}
    // A "*MESH" line inside a skipped block opened by `block` (a line with a
    // stray '{' inside *NODE_TM makes the skip run past the mesh; a
    // *MESH_ANIMATION holds meshes of its own), before any "*GEOMOBJECT" line
    // in that block.
    virtual void mesh_in_skipped_block(std::uint64_t /*line*/, std::string_view /*block*/) {}
    // A "*MESH_NUMFACES" line that no reader reads as a count: in a skipped
    // block, a list, or outside any mesh (`in_mesh` false: at the top level
    // or directly in an object, where no mesh announces it).  `value` is the
    // text after its keyword (not NUL-terminated).
    virtual void face_count_unread(std::uint64_t /*line*/, std::string_view /*value*/, bool /*in_mesh*/) {}
    // At the end of the reading, when the input held a NUL byte anywhere:
    // the text after it on its line was never seen.
    virtual void input_held_nul() {}
};

}  // namespace facetor::ase
