// SPDX-License-Identifier: MIT
#include "io/byte_source.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "io/platform.hpp"

namespace facetor::io {

Reader file_reader(std::FILE* file) {
    return {[](void* context, char* data, std::size_t size, std::size_t& got) {
                return read_some(static_cast<std::FILE*>(context), data, size, got);
            },
            file};
}

Reader descriptor_reader(int fd) {
    // The number itself is the context: nothing to keep alive beside it.
    return {[](void* context, char* data, std::size_t size, std::size_t& got) {
                return read_descriptor(static_cast<int>(reinterpret_cast<std::intptr_t>(context)), data, size, got);
            },
            reinterpret_cast<void*>(static_cast<std::intptr_t>(fd))};
}

void ByteSource::reset_state() {
    reader_ = Reader{};
    memory_ = nullptr;
    memory_size_ = 0;
    window_ = nullptr;
    pos_ = end_ = 0;
    drained_ = true;
    open_ = false;
    lacked_block_ = false;
    cause_ = no_cause;
}

void ByteSource::close() {
    if (owned_file_ != nullptr) std::fclose(owned_file_);
    owned_file_ = nullptr;
    std::free(block_);
    block_ = nullptr;
    block_size_ = 0;
    reset_state();
}

Cause ByteSource::start(Reader reader, std::size_t block_size) {
    block_size_ = block_size < min_block ? min_block : block_size;
    // Zeroed, so that the slack beyond the data never holds undefined bytes.
    block_ = static_cast<char*>(std::calloc(1, block_size_ + slack));
    if (block_ == nullptr) {
        lacked_block_ = true;
        cause_ = system_cause(ENOMEM);
        return cause_;
    }
    reader_ = reader;
    window_ = block_;
    drained_ = false;
    open_ = true;
    return no_cause;
}

Cause ByteSource::open_path(const char* path, std::size_t block_size) {
    close();
    std::FILE* file = nullptr;
    if (const Cause c = open_for_reading(path, file); c != no_cause) {
        cause_ = c;
        return c;
    }
    return adopt(file, block_size);
}

Cause ByteSource::adopt(std::FILE* file, std::size_t block_size) {
    close();
    if (file == nullptr) {
        cause_ = system_cause(EBADF);
        return cause_;
    }
    owned_file_ = file;
    // The source keeps its own block, so stdio's buffer would only add a copy
    // (and an allocation).
    std::setvbuf(file, nullptr, _IONBF, 0);
    const Cause c = start(file_reader(file), block_size);
    if (c != no_cause) {
        std::fclose(owned_file_);
        owned_file_ = nullptr;
    }
    return c;
}

Cause ByteSource::open_reader(Reader reader, std::size_t block_size) {
    close();
    if (reader.read == nullptr) {
        cause_ = system_cause(EINVAL);
        return cause_;
    }
    return start(reader, block_size);
}

Cause ByteSource::open_memory(const char* data, std::size_t size) {
    close();
    if (observer_.see != nullptr && size > 0) observer_.see(observer_.context, data, size);
    memory_ = data;
    memory_size_ = size;
    window_ = data;
    // The last `slack` bytes stay out of view, so that a scan past the end of
    // the view still reads the input's own bytes; want() copies them out
    // with the rest of the input once it gets there.
    end_ = size > slack ? size - slack : 0;
    drained_ = false;
    open_ = true;
    return no_cause;
}

void ByteSource::refill(std::size_t n) {
    if (memory_ != nullptr) {
        // Fewer than n + slack bytes are left: they fit the tail, whose
        // zeros after them are the slack.
        const std::size_t left = memory_size_ - pos_;
        std::memcpy(tail_, memory_ + pos_, left);
        std::memset(tail_ + left, 0, sizeof tail_ - left);
        memory_ = nullptr;
        window_ = tail_;
        pos_ = 0;
        end_ = left;
        drained_ = true;
        return;
    }
    const std::size_t tail = end_ - pos_;
    std::memmove(block_, block_ + pos_, tail);
    pos_ = 0;
    end_ = tail;
    while (end_ < n && !drained_) {
        std::size_t got = 0;
        const Cause cause = reader_.read(reader_.context, block_ + end_, block_size_ - end_, got);
        if (got > 0 && observer_.see != nullptr) observer_.see(observer_.context, block_ + end_, got);
        end_ += got;
        if (got == 0 || cause != no_cause) {
            drained_ = true;
            cause_ = cause;
        }
    }
}

Cause ByteSource::read_to_end() {
    while (!drained_) {
        consume(available());
        refill(max_want);
    }
    consume(available());
    return cause_;
}

}  // namespace facetor::io
