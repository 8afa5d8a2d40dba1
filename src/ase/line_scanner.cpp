#include "ase/line_scanner.hpp"

#include <cstring>

namespace facetor::ase {
namespace {

bool ends_token(char c) { return is_blank(c) || c == '\r' || c == '\n'; }

// Index of the first character after the leading blanks and the keyword.
std::size_t skip_keyword(const LinePiece& piece, std::size_t i) {
    while (i < piece.length && is_blank(piece.text[i])) ++i;
    while (i < piece.length && !ends_token(piece.text[i])) ++i;
    return i;
}

std::size_t line_end(const LinePiece& piece, std::size_t from) {
    std::size_t i = from;
    while (i < piece.length && piece.text[i] != '\r' && piece.text[i] != '\n') ++i;
    return i;
}

}  // namespace

void read_line_piece(InputStream& in, LinePiece& piece) { in.read_piece(piece); }

void extract_keyword(const LinePiece& piece, TextBuffer& keyword) {
    std::size_t start = 0;
    while (start < piece.length && is_blank(piece.text[start])) ++start;
    const std::size_t end = skip_keyword(piece, start);
    keyword.length = end - start;
    std::memcpy(keyword.text, piece.text + start, keyword.length);
    keyword.text[keyword.length] = '\0';
}

void extract_value(const LinePiece& piece, TextBuffer& value) {
    std::size_t i = skip_keyword(piece, 0);
    while (i < piece.length && is_blank(piece.text[i])) ++i;
    if (i < piece.length && piece.text[i] == '"') {
        const std::size_t start = i + 1;
        const void* quote = std::memchr(piece.text + start, '"', piece.length - start);
        const std::size_t end = quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - piece.text)
                                      : line_end(piece, start);
        value.length = end - start;
        std::memcpy(value.text, piece.text + start, value.length);
    } else {
        const std::size_t end = line_end(piece, i);
        value.length = end - i;
        for (std::size_t k = 0; k < value.length; ++k) {
            const char c = piece.text[i + k];
            value.text[k] = c == '\t' ? ' ' : c;
        }
    }
    value.text[value.length] = '\0';
}

bool line_opens_block(std::string_view text) { return text.find('{') != std::string_view::npos; }

void skip_block(InputStream& in) {
    LinePiece piece;
    TextBuffer keyword;
    long depth = 1;
    for (;;) {
        read_line_piece(in, piece);
        if (in.at_end()) return;
        if (line_opens_block(piece)) {
            ++depth;
            continue;
        }
        extract_keyword(piece, keyword);
        if (keyword.text[0] == '}') {
            if (depth == 1) return;
            --depth;
        }
    }
}

}  // namespace facetor::ase
