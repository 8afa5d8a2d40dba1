// SPDX-License-Identifier: MIT
#include "io/byte_source.hpp"

#include <cstdlib>
#include <cstring>

#include "io/platform.hpp"

namespace facetor::io {

bool ByteSource::adopt(std::FILE* file, std::size_t block_size) {
    close();
    if (file == nullptr) return false;
    block_size_ = block_size < 512 ? 512 : block_size;
    // Zeroed, so that the slack beyond the data never holds undefined bytes.
    block_ = static_cast<char*>(std::calloc(1, block_size_ + slack));
    if (block_ == nullptr) {
        std::fclose(file);
        return false;
    }
    file_ = file;
    // The source keeps its own block, so stdio's buffer would only add a copy
    // (and an allocation).
    std::setvbuf(file_, nullptr, _IONBF, 0);
    pos_ = end_ = 0;
    drained_ = failed_ = false;
    cause_ = no_cause;
    return true;
}

void ByteSource::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::free(block_);
    block_ = nullptr;
    pos_ = end_ = 0;
}

void ByteSource::refill(std::size_t n) {
    const std::size_t tail = end_ - pos_;
    std::memmove(block_, block_ + pos_, tail);
    pos_ = 0;
    end_ = tail;
    while (end_ < n && !drained_) {
        std::size_t got = 0;
        const Cause cause = read_ != nullptr ? read_(file_, block_ + end_, block_size_ - end_, got)
                                             : read_some(file_, block_ + end_, block_size_ - end_, got);
        end_ += got;
        if (got == 0 || cause != no_cause) {
            drained_ = true;
            failed_ = cause != no_cause;
            cause_ = cause;
        }
    }
}

}  // namespace facetor::io
