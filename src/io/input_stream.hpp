// The input file as a stream of bounded line reads.
//
// The ASE reader's line rules are those of the C library's bounded line read
// (fgets with a count of 255) and its end-of-file indicator, and what it
// reads depends on their finer points: a piece holds at most 254 bytes, only
// LF ends a piece, and the indicator is set by the read that runs into the
// end of the file, not by the read that delivers the last LF.  This stream
// reproduces exactly that, but reads the file in large blocks and finds line
// ends 16 bytes at a time instead of taking one character at a time.  Its
// memory is one fixed block, whatever the size of the file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

namespace facetor::io {

// One line piece: up to 254 bytes, NUL-terminated.  `length` counts the
// bytes up to the first NUL, which is where every reader stops looking: a
// NUL inside a line hides the rest of that piece.
struct LinePiece {
    static constexpr std::size_t max_bytes = 254;
    char text[max_bytes + 2] = {};
    std::size_t length = 0;
};

class InputStream {
public:
    static constexpr std::size_t default_block = std::size_t{1} << 20;

    InputStream() = default;
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Reads from an open file, which the stream closes at the end; false
    // (and nothing to read) for a null file.
    bool adopt(std::FILE* file, std::size_t block_size = default_block);
    void close();

    // The next piece, with fgets(255) semantics: bytes up to and including
    // an LF, or 254 bytes, or what is left before the end of the file.  When
    // not a byte is left, `piece` is not touched at all.
    void read_piece(LinePiece& piece);

    // The same read, delivering the piece's text (up to its first NUL) as a
    // view into the stream's block, valid until the next read: for readers
    // that only look at a line and move on.  False when no byte was read.
    bool read_piece_view(std::string_view& text);

    // The end-of-file indicator.  A read error also sets it, so that every
    // reading loop ends instead of seeing the previous piece again; `failed`
    // tells the two apart.  `abandon` sets it on purpose, to end all reading.
    bool at_end() const { return at_end_; }
    bool failed() const { return failed_; }
    void abandon() { at_end_ = true; }

private:
    void refill();

    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> block_;
    std::size_t block_size_ = 0;
    std::size_t pos_ = 0;    // first unread byte in block_
    std::size_t end_ = 0;    // one past the last valid byte in block_
    bool drained_ = false;   // the file has no more bytes to give
    bool at_end_ = false;
    bool failed_ = false;
};

}  // namespace facetor::io
