// SPDX-License-Identifier: MIT
#include "ase/line_scanner.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace facetor::ase {
namespace {

// The bytes that end a keyword: a blank, CR, LF, and the NUL that follows a
// piece's text (which no view holds), so that keyword_span needs no bounds
// test.  One look-up a byte.
constexpr auto keyword_end_bytes = [] {
    std::array<bool, 256> table{};
    for (char c : {' ', '\t', '\r', '\n', '\0'}) table[static_cast<unsigned char>(c)] = true;
    return table;
}();
bool ends_token(char c) { return keyword_end_bytes[static_cast<unsigned char>(c)]; }

std::size_t skip_blanks(const LinePiece& piece, std::size_t i) {
    while (i < piece.length && is_blank(piece.text[i])) ++i;
    return i;
}

// The first CR or LF at or after `from`, or the end of the piece.  An LF can
// only be the piece's last byte, since a read stops right after it.  The
// piece's first CR is the one wanted: a value starts after the keyword and
// its blanks, none of which can hold a CR (a CR ends the keyword, and is no
// blank, so a value would start right there).
std::size_t line_end(const LinePiece& piece, std::size_t from) {
    std::size_t end = piece.length;
    if (end > from && piece.text[end - 1] == '\n') --end;
    return std::min(piece.first_cr, end);
}

void copy_into(TextBuffer& buffer, std::string_view text) {
    std::memcpy(buffer.text, text.data(), text.size());
    buffer.text[text.size()] = '\0';
    buffer.length = text.size();
}

struct ValueSpan {
    std::string_view text;
    bool quoted;
};

// `after_keyword` is the index just past the keyword.
ValueSpan locate_value(const LinePiece& piece, std::size_t after_keyword) {
    const std::size_t i = skip_blanks(piece, after_keyword);
    if (i < piece.length && piece.text[i] == '"') {
        const std::size_t start = i + 1;
        const void* quote = std::memchr(piece.text + start, '"', piece.length - start);
        const std::size_t end =
            quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - piece.text) : line_end(piece, start);
        return {{piece.text + start, end - start}, true};
    }
    return {{piece.text + i, line_end(piece, i) - i}, false};
}

std::string_view keyword_of(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && is_blank(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && !ends_token(text[end])) ++end;
    return text.substr(start, end - start);
}

std::size_t end_of(const LinePiece& piece, std::string_view keyword) {
    return static_cast<std::size_t>(keyword.data() + keyword.size() - piece.text);
}

}  // namespace

bool read_line_piece(LineStream& in, LinePiece& piece) { return in.read_piece(piece); }

std::string_view keyword_span(const LinePiece& piece) {
    const char* p = piece.text;
    while (is_blank(*p)) ++p;
    const char* const start = p;
    while (!ends_token(*p)) ++p;
    return {start, static_cast<std::size_t>(p - start)};
}

std::string_view value_span(const LinePiece& piece, std::string_view keyword) {
    return locate_value(piece, end_of(piece, keyword)).text;
}

void extract_keyword(const LinePiece& piece, TextBuffer& keyword) { copy_into(keyword, keyword_span(piece)); }

void extract_value(const LinePiece& piece, TextBuffer& value) {
    const ValueSpan span = locate_value(piece, end_of(piece, keyword_span(piece)));
    copy_into(value, span.text);
    // Tabs become spaces in an unquoted value; a quoted one is copied as it is.
    if (!span.quoted) std::replace(value.text, value.text + value.length, '\t', ' ');
}

bool line_opens_block(std::string_view text) { return text.find('{') != std::string_view::npos; }

namespace {

// The skip that facetor runs: lines counted, nothing else looked at.
void skip_unwatched(LineStream& in) {
    PieceView piece;
    long depth = 1;
    for (;;) {
        in.read_piece_view(piece);
        if (in.at_end()) return;
        if (piece.holds_open_brace) {  // line_opens_block, found by the line-end scan
            ++depth;
        } else if (closes_block(piece.text) && --depth == 0) {
            return;
        }
    }
}

// True if `text` starts with `word` followed by a byte that ends a keyword
// (or by nothing).
bool starts_with_keyword(std::string_view text, std::string_view word) {
    return text.starts_with(word) && (text.size() == word.size() || ends_token(text[word.size()]));
}

}  // namespace

bool is_top_level_keyword(std::string_view keyword) {
    for (std::string_view k : {"*3DSMAX_ASCIIEXPORT", "*COMMENT", "*SCENE", "*MATERIAL_LIST", "*GEOMOBJECT",
                               "*HELPEROBJECT", "*SHAPEOBJECT", "*LIGHTOBJECT", "*CAMERAOBJECT", "*GROUP"})
        if (keyword == k) return true;
    return false;
}

void skip_block(LineStream& in, ReaderEvents* events, std::string_view keyword) {
    if (events == nullptr) return skip_unwatched(in);
    // The same walk, watched: only a line's first non-blank bytes are looked
    // at, and only when they are a '*'.
    const std::uint64_t first_line = in.line();
    std::uint64_t margin_line = 0;
    PieceView piece;
    long depth = 1;
    // A skipped object's own mesh is told of by the object's warning.
    bool object_seen = starts_with_keyword(keyword, "*GEOMOBJECT");
    for (;;) {
        in.read_piece_view(piece);
        if (in.at_end()) {
            events->block_skipped(first_line, in.line(), false, keyword, margin_line);
            return;
        }
        const std::string_view text = piece.text;
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p != end && is_blank(*p)) ++p;
        // Most skipped lines are "*MESH_VERTEXNORMAL ..." and the like: the
        // bytes right after the '*' tell them from the keywords looked for.
        if (end - p > 1 && *p == '*') {
            const std::string_view rest(p, static_cast<std::size_t>(end - p));
            if (rest[1] == 'G' && starts_with_keyword(rest, "*GEOMOBJECT")) {
                object_seen = true;
                events->object_in_skipped_block(in.line());
            } else if (rest.size() > 9 && rest[6] == 'N' && rest[9] == 'F' &&
                       starts_with_keyword(rest, "*MESH_NUMFACES")) {
                events->face_count_unread(in.line(), rest.substr(14), true);
            } else if (!object_seen && rest[1] == 'M' && starts_with_keyword(rest, "*MESH")) {
                events->mesh_in_skipped_block(in.line(), keyword);
            }
            if (p == text.data() && margin_line == 0 && is_top_level_keyword(keyword_of(rest))) margin_line = in.line();
        }
        if (piece.holds_open_brace) {
            ++depth;
        } else if (p != end && *p == '}' && --depth == 0) {  // closes_block, from the first non-blank byte
            events->block_skipped(first_line, in.line(), true, keyword, margin_line);
            return;
        }
    }
}

}  // namespace facetor::ase
