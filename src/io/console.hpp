// SPDX-License-Identifier: MIT
// The console log: every message of a run, buffered in one large block.
//
// The log of a big mesh holds a line per list entry, so it is written like
// a file, in large chunks.  Nothing else writes to the same descriptor, hence
// the order of messages is the order of events.  The block is part of the
// object, which the program keeps in static storage: the log needs no memory
// at run time, so even a run that finds no memory at all can say so.
#pragma once

#include <cstddef>

#include "io/byte_sink.hpp"

namespace facetor::io {

class Console : public ByteSink {
public:
    static constexpr std::size_t capacity = std::size_t{1} << 20;

    explicit Console(int fd = 1) : ByteSink(fd, block_, capacity) {}
    // Flushed here, while the block still exists, rather than by ~ByteSink.
    ~Console() { static_cast<void>(flush()); }

private:
    char block_[capacity];
};

}  // namespace facetor::io
