#include "io/input_stream.hpp"

#include <algorithm>
#include <cstring>

namespace facetor::io {

InputStream::~InputStream() { close(); }

bool InputStream::open(const char* path, std::size_t block_size) {
    return adopt(std::fopen(path, "rb"), block_size);
}

bool InputStream::adopt(std::FILE* file, std::size_t block_size) {
    close();
    if (file == nullptr) return false;
    file_ = file;
    // The stream keeps its own block, so stdio's buffer would only add a copy.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    block_size_ = std::max(block_size, 2 * LinePiece::max_bytes);
    block_.reset(new char[block_size_]);
    pos_ = end_ = 0;
    drained_ = at_end_ = failed_ = false;
    return true;
}

void InputStream::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    block_.reset();
}

// Moves the unread tail to the front of the block and fills the rest, so that
// a whole piece (254 bytes) is in view unless the file ends first.
void InputStream::refill() {
    const std::size_t tail = end_ - pos_;
    std::memmove(block_.get(), block_.get() + pos_, tail);
    pos_ = 0;
    end_ = tail;
    while (end_ < LinePiece::max_bytes && !drained_) {
        const std::size_t got = std::fread(block_.get() + end_, 1, block_size_ - end_, file_);
        end_ += got;
        if (got == 0) {
            drained_ = true;
            failed_ = std::ferror(file_) != 0;
        }
    }
}

void InputStream::read_piece(LinePiece& piece) {
    if (at_end_) return;  // an error or an abandon ends the reading for good
    if (end_ - pos_ < LinePiece::max_bytes && !drained_) refill();
    if (failed_) {
        // Whatever preceded the error is not trusted as a line either.
        at_end_ = true;
        return;
    }
    const std::size_t avail = end_ - pos_;
    if (avail == 0) {
        at_end_ = true;  // nothing stored, not even the NUL
        return;
    }
    const char* start = block_.get() + pos_;
    const std::size_t window = std::min(avail, LinePiece::max_bytes);
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', window));
    std::size_t n;
    if (lf != nullptr) {
        n = static_cast<std::size_t>(lf - start) + 1;
    } else {
        n = window;
        // Short of the limit and without an LF means the file ran out while
        // the read still wanted bytes: that read sets the indicator.
        if (window < LinePiece::max_bytes) at_end_ = true;
    }
    std::memcpy(piece.text, start, n);
    piece.text[n] = '\0';
    const void* nul = std::memchr(piece.text, '\0', n);
    piece.length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - piece.text) : n;
    pos_ += n;
}

}  // namespace facetor::io
