// SPDX-License-Identifier: MIT
#include "io/byte_sink.hpp"

#include "io/platform.hpp"

namespace facetor::io {

void ByteSink::drain() {
    if (!failed_ && !write_all(fd_, buffer_, used_)) failed_ = true;
    used_ = 0;
}

bool ByteSink::flush() {
    drain();
    return !failed_;
}

}  // namespace facetor::io
