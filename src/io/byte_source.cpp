// SPDX-License-Identifier: MIT
#include "io/byte_source.hpp"

#include <cstdlib>
#include <cstring>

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
        const std::size_t got = std::fread(block_ + end_, 1, block_size_ - end_, file_);
        end_ += got;
        if (got == 0) {
            drained_ = true;
            failed_ = std::ferror(file_) != 0;
        }
    }
}

}  // namespace facetor::io
