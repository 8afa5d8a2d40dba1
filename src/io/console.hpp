// The console log: every message of a run, buffered in one large block.
//
// The log of a big mesh holds a line per list entry, so it is written like
// a file, in large chunks.  Nothing else writes to the same descriptor, hence
// the order of messages is the order of events; the run flushes it before it
// ends, on every path.
#pragma once

#include "io/byte_sink.hpp"

namespace facetor::io {

class Console : public ByteSink {
public:
    explicit Console(int fd = 1) : ByteSink(fd) {}
    ~Console() { flush(); }
};

}  // namespace facetor::io
