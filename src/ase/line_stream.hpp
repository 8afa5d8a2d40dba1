// SPDX-License-Identifier: MIT
// The ASE file as a stream of line pieces.
//
// The reader's line rules are those of the C library's bounded line read
// (fgets with a count of 255) and its end-of-file indicator, and what it
// reads depends on their finer points: a piece holds at most 254 bytes, only
// LF ends a piece, and the indicator is set by the read that runs into the
// end of the file, not by the read that delivers the last LF.  This stream
// reproduces exactly that over the byte window of an io::ByteSource (a
// file, a pipe, memory), finding line ends 16 bytes at a time instead of
// taking one character at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/byte_source.hpp"

namespace facetor::ase {

// One line piece: up to 254 bytes, NUL-terminated.  `length` counts the
// bytes up to the first NUL, which is where every reader stops looking: a
// NUL inside a line hides the rest of that piece.  text[length] is always a
// NUL, which scans of the text use as their end.
struct LinePiece {
    static constexpr std::size_t max_bytes = 254;
    // Room for the NUL after the longest text, and for the line-end scan,
    // which copies a piece in whole 16-byte blocks.
    char text[max_bytes + 2] = {};
    std::size_t length = 0;
    // Where the first CR stands, or `length` when the text holds none: the
    // scan that finds the line end finds it too, and the scanner's values
    // end there.
    std::size_t first_cr = 0;
    std::string_view view() const { return {text, length}; }
};

// A piece that is only looked at: its text (up to its first NUL) where it
// stands in the stream's block, valid until the next read, and whether it
// holds a '{', which the same scan finds.
struct PieceView {
    std::string_view text;
    bool holds_open_brace = false;
};

class LineStream {
public:
    // Reads the source from where it stands; the source stays the
    // caller's, opened and closed by them, and outlives the stream.
    explicit LineStream(io::ByteSource& source) : source_(source) {}
    LineStream(const LineStream&) = delete;
    LineStream& operator=(const LineStream&) = delete;

    // The first unread bytes, up to `n` (at most 256) of them, without
    // reading them: what the same read will deliver, so that a watcher can
    // look at a file's first bytes on a pipe too.
    std::string_view peek(std::size_t n) {
        source_.want(n);
        return {source_.data(), std::min(n, source_.available())};
    }

    // The next piece, with fgets(255) semantics: bytes up to and including
    // an LF, or 254 bytes, or what is left before the end of the file.  When
    // not a byte is left, `piece` is not touched at all and the result is
    // false.
    bool read_piece(LinePiece& piece);

    // The same read, delivering the piece as a view (above) instead of a
    // copy: for readers that only look at a line and move on.  False when no
    // byte was read.
    bool read_piece_view(PieceView& view);

    // The end-of-file indicator.  A read error also sets it, so that every
    // reading loop ends instead of seeing the previous piece again; `failed`
    // tells the two apart.  `abandon` sets it on purpose, to end all reading.
    bool at_end() const { return at_end_; }
    bool failed() const { return source_.failed(); }
    io::Cause cause() const { return source_.cause(); }
    void abandon() { at_end_ = true; }

    // The number of the line (1-based, counting LFs) that the last piece read
    // belongs to; the pieces of a long line share their line's number.  For
    // diagnostics: nothing in the conversion depends on it.
    std::uint64_t line() const { return line_; }

    // True once a piece read so far held a NUL byte (which hides the rest of
    // its piece from every reader); for diagnostics too.
    bool held_nul() const { return held_nul_; }

private:
    // What both reads share: the next piece's place in the block, its text's
    // length, and where the first `extra` byte stands (at `length` or beyond
    // when there is none), copying its bytes to `copy` when that is not null.
    struct Found {
        const char* start;
        std::size_t length;
        std::size_t extra;
    };
    template <char extra>
    bool next(char* copy, Found& found);

    io::ByteSource& source_;
    bool at_end_ = false;
    std::uint64_t line_ = 0;
    std::uint64_t next_line_ = 1;
    bool held_nul_ = false;
};

}  // namespace facetor::ase
