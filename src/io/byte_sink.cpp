// SPDX-License-Identifier: MIT
#include "io/byte_sink.hpp"

#include <cstdint>

#include "io/platform.hpp"

namespace facetor::io {

Writer descriptor_writer(int fd) {
    // The number itself is the context: nothing to keep alive beside it.
    return {[](void* context, const char* data, std::size_t size) {
                return write_all(static_cast<int>(reinterpret_cast<std::intptr_t>(context)), data, size);
            },
            reinterpret_cast<void*>(static_cast<std::intptr_t>(fd))};
}

Writer file_writer(std::FILE* file) {
    return {[](void* context, const char* data, std::size_t size) {
                errno = 0;
                if (std::fwrite(data, 1, size, static_cast<std::FILE*>(context)) == size) return no_cause;
                return errno_cause();
            },
            file};
}

ByteSink::ByteSink(Writer writer, char* buffer, std::size_t capacity)
    : writer_(writer), buffer_(buffer), capacity_(capacity) {
    // Refused rather than trusted: a print of up to min_capacity bytes must
    // fit, or it would write past the buffer.
    if (buffer_ == nullptr || capacity_ < min_capacity || writer_.write == nullptr) {
        capacity_ = 0;
        failed_ = true;
        cause_ = system_cause(EINVAL);
    }
}

void ByteSink::write(std::string_view text) {
    while (!text.empty()) {
        if (used_ == capacity_) {
            if (capacity_ == 0) return;  // refused at construction: nothing can be held
            drain();
        }
        const std::size_t n = text.size() < capacity_ - used_ ? text.size() : capacity_ - used_;
        std::memcpy(buffer_ + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
    }
}

void ByteSink::drain() {
    if (used_ == 0) return;
    if (!failed_) {
        cause_ = writer_.write(writer_.context, buffer_, used_);
        failed_ = cause_ != no_cause;
    }
    handed_over_ += used_;
    used_ = 0;
}

Cause ByteSink::flush() {
    drain();
    if (failed_ && cause_ == no_cause) return system_cause(EBADF);  // failed from the start
    return cause_;
}

void ByteSink::fail() { failed_ = true; }

void ByteSink::abandon() {
    used_ = 0;
    failed_ = true;
    writer_ = Writer{};
}

}  // namespace facetor::io
