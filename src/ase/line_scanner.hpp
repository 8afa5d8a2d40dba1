// SPDX-License-Identifier: MIT
// The bottom layer of the ASE reader: line pieces, keywords, values, braces
// and the skipping of blocks that nobody reads.
//
// An ASE line is a keyword (normally starting with '*'), blanks, and a value
// that is either a quoted text or the rest of the line.  A line that holds
// '{' opens a block; a line whose keyword starts with '}' closes one.  The
// scanner knows no keyword: the readers above it give keywords a meaning.
#pragma once

#include <cstddef>
#include <string_view>

#include "ase/line_stream.hpp"
#include "ase/reader_events.hpp"

namespace facetor::ase {

// A keyword or a value: at most one piece's worth of text, NUL-terminated.
struct TextBuffer {
    char text[LinePiece::max_bytes + 2] = {};
    std::size_t length = 0;
    std::string_view view() const { return {text, length}; }
};

// Blanks are space and tab only; CR and LF end keywords and values.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next piece of the stream (line_stream.hpp); false when not a byte was
// left, and the piece then holds its previous text.
bool read_line_piece(LineStream& in, LinePiece& piece);

// Where the keyword and the value stand in the piece, without copying them.
// The value's span is the raw text: an unquoted value keeps its tabs here,
// which only its copy (below) turns into spaces.  Readers that merely test a
// keyword's first character or match a value against an entry pattern, for
// which tab and space are alike, use the spans.
std::string_view keyword_span(const LinePiece& piece);
// `keyword` is the piece's keyword_span, where the search for the value starts.
std::string_view value_span(const LinePiece& piece, std::string_view keyword);

// The first run of non-blank characters, up to a blank, CR, LF or the end.
void extract_keyword(const LinePiece& piece, TextBuffer& keyword);

// After the keyword and its blanks: the text between a pair of double quotes
// (copied as it is), or else the rest of the line up to the first CR or LF
// with each tab turned into a space.  A quote that is not closed within the
// piece yields the text up to the line end or the end of the piece.
void extract_value(const LinePiece& piece, TextBuffer& value);

// Where blocks end.  The levels of the file end differently, and real files
// depend on each rule:
//  - the top level ends only with the input: a stray "}" there is ignored;
//  - an object ends at a piece whose very first byte is '}' (closes_object).
//    Exporters put an object's own closing brace in the first column, while
//    every block inside it is consumed by its own reader or a skip; an
//    indented "}" does not end an object;
//  - a mesh, each list and every skipped block end at the first line whose
//    keyword starts with '}', indented or not (closes_block).

// True if the keyword of `text` starts with '}'.  `text` is a keyword, or a
// whole piece: its keyword starts at the first non-blank byte, so that byte
// alone decides, without finding where the keyword ends.
inline bool closes_block(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    return i < text.size() && text[i] == '}';
}

// True if the piece's very first byte is '}', before any blank.
inline bool closes_object(const LinePiece& piece) { return piece.length > 0 && piece.text[0] == '}'; }

// True if `text` holds '{' anywhere.
bool line_opens_block(std::string_view text);
inline bool line_opens_block(const LinePiece& piece) {
    return line_opens_block(std::string_view(piece.text, piece.length));
}
inline bool line_opens_block(const TextBuffer& value) { return line_opens_block(value.view()); }

// Consumes the block whose opening line was read last, up to and including
// the line that closes it.  Lines are counted, not braces: a line with '{'
// goes one level deeper (even if its keyword starts with '}'), and a line
// whose keyword starts with '}' comes back one.  A watcher, if given, hears
// of the block (opened by `keyword`) and of any "*GEOMOBJECT" line inside it.
void skip_block(LineStream& in, ReaderEvents* events = nullptr, std::string_view keyword = {});

// True for a keyword that only stands at the top level of an export.
bool is_top_level_keyword(std::string_view keyword);

}  // namespace facetor::ase
