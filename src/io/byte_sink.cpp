#include "io/byte_sink.hpp"

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "io/platform.hpp"

namespace facetor::io {

ByteSink::ByteSink(int fd, std::size_t capacity)
    : fd_(fd), capacity_(std::max<std::size_t>(capacity, 4096)), buffer_(new char[capacity_]) {}

char* ByteSink::reserve(std::size_t n) {
    assert(n <= capacity_);
    if (capacity_ - used_ < n) drain();
    return buffer_.get() + used_;
}

void ByteSink::write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (used_ == capacity_) drain();
        const std::size_t n = std::min(bytes.size(), capacity_ - used_);
        std::memcpy(buffer_.get() + used_, bytes.data(), n);
        used_ += n;
        bytes.remove_prefix(n);
    }
}

void ByteSink::drain() {
    if (!failed_ && !write_all(fd_, buffer_.get(), used_)) failed_ = true;
    used_ = 0;
}

bool ByteSink::flush() {
    drain();
    return !failed_;
}

}  // namespace facetor::io
