#include "io/byte_sink.hpp"

#include <algorithm>
#include <cassert>

#include "io/platform.hpp"

namespace facetor::io {

ByteSink::ByteSink(int fd, std::size_t capacity)
    : fd_(fd), capacity_(std::max<std::size_t>(capacity, 4096)), buffer_(new char[capacity_]) {}

char* ByteSink::reserve(std::size_t n) {
    assert(n <= capacity_);
    if (capacity_ - used_ < n) drain();
    return buffer_.get() + used_;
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
