// SPDX-License-Identifier: MIT
#include "io/byte_sink.hpp"

#include <cassert>

#include "io/platform.hpp"

namespace facetor::io {

char* ByteSink::reserve(std::size_t n) {
    assert(n <= capacity_);
    if (capacity_ - used_ < n) drain();
    return buffer_ + used_;
}

void ByteSink::drain() {
    if (!failed_ && !write_all(fd_, buffer_, used_)) failed_ = true;
    used_ = 0;
}

bool ByteSink::flush() {
    drain();
    return !failed_;
}

}  // namespace facetor::io
