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

class ReaderEvents {
public:
    virtual ~ReaderEvents() = default;

    // The top level's "*3DSMAX_ASCIIEXPORT" line.
    virtual void export_header(std::uint64_t line) = 0;
    // A "*GEOMOBJECT" line at the top level, and its "*NODE_NAME" line.
    virtual void object_begins(std::uint64_t line) = 0;
    virtual void object_named(std::uint64_t line, std::string_view name) = 0;
    // A count line and the count it sized its array with; `allocated` is
    // false when the array could not be had (the reading then stops).
    virtual void count_line(std::uint64_t line, CountKind kind, std::int32_t count, bool allocated) = 0;
    // A list's opening line.
    virtual void list_begins(std::uint64_t line, ListKind kind) = 0;
    // An entry line that matched: `number` is its index, `stored` false when
    // it lies outside its array or table (it is logged, not stored).
    virtual void entry_taken(std::uint64_t line, ListKind kind, std::int32_t number, bool stored) = 0;
    // An entry line whose pattern was not matched in full: the parser's
    // match says how many fields were assigned, where in `value` matching
    // stopped and why (entry_parsers.hpp); `value` is followed by a NUL.
    virtual void entry_not_taken(std::uint64_t line, ListKind kind, std::string_view value, EntryMatch match) = 0;
    // An entry line that came with the end of the input (no line end after
    // it), and so was not read.
    virtual void last_line_unread(std::uint64_t line, ListKind kind) = 0;
    // A block that nobody reads, from its opening line to its closing line,
    // or to the end of the input (`closed` false).
    virtual void block_skipped(std::uint64_t first_line, std::uint64_t last_line, bool closed) = 0;
    // A "*GEOMOBJECT" line inside a skipped block.
    virtual void object_in_skipped_block(std::uint64_t line) = 0;
    // At the end of the reading, when the input held a NUL byte anywhere:
    // the text after it on its line was never seen.
    virtual void input_held_nul() = 0;
};

}  // namespace facetor::ase
