// SPDX-License-Identifier: MIT
// A write buffer in front of a file descriptor.
//
// The console log and the SMF file are both written as many short lines.
// Formatting each line straight into one big buffer and handing the buffer to
// the kernel only when it is full keeps the number of system calls tiny,
// while the order of bytes stays exactly the order of the calls to `print`.
// The buffer belongs to the caller (a fixed block, or one whose allocation
// the caller has already checked), so that a sink never allocates.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/number_format.hpp"

namespace facetor::io {

// A float to be printed through a memo of renderings (number_format.hpp).
struct Remembered {
    text::Fixed6Memo& memo;
    float value;
};
inline Remembered remembered(text::Fixed6Memo& memo, float value) { return {memo, value}; }

class ByteSink {
public:
    // Every line this program writes is a few hundred bytes at most; one
    // `print` must fit the capacity.
    static constexpr std::size_t min_capacity = 4096;

    // How the buffered bytes reach the descriptor: platform.hpp's write_all,
    // or a test's (platform.hpp: Seam).
    using WriteCall = int (*)(int fd, const char* data, std::size_t size);

    // `fd` and `buffer` are not owned: whoever made them releases them, after
    // the sink.  `capacity` is at least min_capacity.
    ByteSink(int fd, char* buffer, std::size_t capacity, WriteCall write_call = nullptr)
        : fd_(fd), buffer_(buffer), capacity_(capacity), write_(write_call) {}
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    // Appends the arguments in order: texts as they are, a char as one byte,
    // an int32 as "%d", a float as "%f" (six decimals), and a float wrapped
    // as remembered(memo, value) as "%f" through that memo.
    template <class... Args>
    void print(const Args&... args) {
        char* p = reserve((max_chars(args) + ... + 0));
        ((p = put(p, args)), ...);
        used_ = static_cast<std::size_t>(p - buffer_);
    }

    // Appends a text of any length, through the buffer as often as it takes.
    void write(std::string_view text);

    // Hands everything buffered to the descriptor.  Returns false if this or
    // any earlier write to the descriptor failed; a failed sink drops what it
    // is given from then on.
    bool flush();

    // The bytes handed to the descriptor so far (all of them after a flush).
    std::uint64_t handed_over() const { return handed_over_; }

    // Marks the sink as failed from the start (a descriptor known to lead
    // nowhere); its bytes are then dropped and flush reports the failure.
    void fail() { failed_ = true; }
    // True once the sink drops what it is given.
    bool failed() const { return failed_; }

    // Why the first failed write failed (the system's error number); 0 while
    // none has, and for a sink failed from the start.
    int cause() const { return cause_; }

private:
    // Room for n more bytes (n at most the capacity), draining first if
    // needed.  Inline: it runs once per printed line.
    char* reserve(std::size_t n) {
        assert(n <= capacity_);
        if (capacity_ - used_ < n) drain();
        return buffer_ + used_;
    }
    void drain();

    static std::size_t max_chars(std::string_view s) { return s.size(); }
    static std::size_t max_chars(const char* s) { return std::strlen(s); }
    static std::size_t max_chars(char) { return 1; }
    static std::size_t max_chars(std::int32_t) { return text::max_int_chars; }
    static std::size_t max_chars(float) { return text::max_fixed6_chars; }
    static std::size_t max_chars(const Remembered&) { return text::max_fixed6_chars; }

    static char* put(char* p, std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        return p + s.size();
    }
    static char* put(char* p, const char* s) { return put(p, std::string_view(s)); }
    static char* put(char* p, char c) {
        *p = c;
        return p + 1;
    }
    static char* put(char* p, std::int32_t v) { return text::format_int(p, v); }
    static char* put(char* p, float v) { return text::format_fixed6(p, v); }
    static char* put(char* p, const Remembered& r) { return r.memo.format(p, r.value); }

    int fd_;
    char* buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    WriteCall write_;  // null: write_all
    std::uint64_t handed_over_ = 0;
    int cause_ = 0;
    bool failed_ = false;
};

}  // namespace facetor::io
