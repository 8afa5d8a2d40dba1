// SPDX-License-Identifier: MIT
// The input file as a window of bytes over one fixed block.
//
// The reader above asks to see at least so many unread bytes, looks at them
// where they stand and says how many it consumed; the source moves the
// unread tail to the front and refills the block behind it.  It knows
// nothing of lines.  Its memory is the one block, whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdio>

namespace facetor::io {

class ByteSource {
public:
    static constexpr std::size_t default_block = std::size_t{1} << 20;
    // Readable bytes past the end of what is in view, so that a scan may load
    // whole 16-byte groups at the end of the block.
    static constexpr std::size_t slack = 16;

    // How the block is filled: platform.hpp's read_some, or a test's
    // (platform.hpp: Seam).
    using ReadCall = int (*)(std::FILE* file, char* data, std::size_t size, std::size_t& got);

    explicit ByteSource(ReadCall read = nullptr) : read_(read) {}
    ~ByteSource() { close(); }
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Reads from an open file, which the source closes at the end.  False,
    // with the file closed, for a null file or when the block cannot be had.
    bool adopt(std::FILE* file, std::size_t block_size = default_block);
    void close();

    // Makes at least `n` unread bytes visible, unless the file has fewer
    // left (n at most 256; a block holds at least 512).
    void want(std::size_t n) {
        if (end_ - pos_ < n && !drained_) refill(n);
    }
    const char* data() const { return block_ + pos_; }
    std::size_t available() const { return end_ - pos_; }
    void consume(std::size_t n) { pos_ += n; }

    // A read error stops the filling for good; what was read stays in view.
    bool failed() const { return failed_; }
    // Its cause (the system's error number), 0 while there is none.
    int cause() const { return cause_; }

private:
    void refill(std::size_t n);

    ReadCall read_;  // null: read_some
    std::FILE* file_ = nullptr;
    char* block_ = nullptr;
    std::size_t block_size_ = 0;
    std::size_t pos_ = 0;   // first unread byte in block_
    std::size_t end_ = 0;   // one past the last valid byte in block_
    bool drained_ = false;  // the file has no more bytes to give
    bool failed_ = false;
    int cause_ = 0;
};

}  // namespace facetor::io
