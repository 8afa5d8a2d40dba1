// SPDX-License-Identifier: MIT
#include "io/byte_sink.hpp"

#include "io/platform.hpp"

namespace facetor::io {

void ByteSink::write(std::string_view text) {
    while (!text.empty()) {
        if (used_ == capacity_) drain();
        const std::size_t n = text.size() < capacity_ - used_ ? text.size() : capacity_ - used_;
        std::memcpy(buffer_ + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
    }
}

void ByteSink::drain() {
    if (!failed_) {
        cause_ = write_ != nullptr ? write_(fd_, buffer_, used_) : write_all(fd_, buffer_, used_);
        failed_ = cause_ != no_cause;
    }
    handed_over_ += used_;
    used_ = 0;
}

bool ByteSink::flush() {
    drain();
    return !failed_;
}

}  // namespace facetor::io
