// SPDX-License-Identifier: MIT
// A write buffer in front of a write function.
//
// The console log and the SMF file are both written as many short lines.
// Formatting each line straight into one big buffer and handing the buffer to
// the write function only when it is full keeps the number of system calls
// tiny, while the order of bytes stays exactly the order of the calls to
// `print`.  The buffer belongs to the caller (a fixed block, or one whose
// allocation the caller has already checked), so that a sink never
// allocates.  Where the bytes go is a Writer: a descriptor, a FILE*, a string
// in memory, or anything a caller writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "io/cause.hpp"
#include "text/number_format.hpp"

namespace facetor::io {

// A float to be printed through a memo of renderings (number_format.hpp).
struct Remembered {
    text::Fixed6Memo& memo;
    float value;
};
inline Remembered remembered(text::Fixed6Memo& memo, float value) { return {memo, value}; }

// A write function and its context.  `write` takes all `size` bytes of
// `data` (size > 0) or returns the cause of its failure; a sink calls it no
// more after a failure.
struct Writer {
    Cause (*write)(void* context, const char* data, std::size_t size) = nullptr;
    void* context = nullptr;
};

// Writers for a descriptor (platform.hpp: write_all; the number is carried
// in the context) and for a FILE* (fwrite, whose failure's errno is taken
// right there), neither closed by the sink; and one that appends to a string
// that outlives the sink (ENOMEM when the string cannot grow).
Writer descriptor_writer(int fd);
Writer file_writer(std::FILE* file);
Writer string_writer(std::string& text);

class ByteSink {
public:
    // Every line this program writes is a few hundred bytes at most; a
    // buffer smaller than this is refused (the sink then fails from the
    // start, with EINVAL).  A `print` longer than the buffer still arrives
    // whole, through the slower path of `write`.
    static constexpr std::size_t min_capacity = 4096;

    // `buffer` is not owned: whoever made it releases it, after the sink,
    // and so is whatever the writer's context names.
    ByteSink(Writer writer, char* buffer, std::size_t capacity);
    // Over descriptor_writer(fd); fd -1 leads nowhere (any byte fails, EBADF).
    ByteSink(int fd, char* buffer, std::size_t capacity) : ByteSink(descriptor_writer(fd), buffer, capacity) {}
    // Hands over what is still buffered, as flush does: a caller who only
    // wants the bytes written need not flush (but learns of no failure).
    ~ByteSink() { drain(); }
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    // Appends the arguments in order: texts as they are, a char as one byte,
    // an int32 as "%d", a float as "%f" (six decimals), and a float wrapped
    // as remembered(memo, value) as "%f" through that memo.
    template <class... Args>
    void print(const Args&... args) {
        const std::size_t n = (max_chars(args) + ... + 0);
        // One test on the way of every line: room for it, or a drain (and,
        // for a line longer than the whole buffer, the slow path).
        if (capacity_ - used_ < n) [[unlikely]] {
            drain();
            if (n > capacity_) {
                print_long(args...);
                return;
            }
        }
        char* p = buffer_ + used_;
        ((p = put(p, args)), ...);
        used_ = static_cast<std::size_t>(p - buffer_);
    }

    // Appends a text of any length, through the buffer as often as it takes.
    void write(std::string_view text);

    // Hands everything buffered to the writer.  Returns the cause of the
    // first failed write, of this flush or of any before it (no_cause when
    // every write succeeded); a failed sink drops what it is given from then
    // on.
    Cause flush();

    // The bytes handed to the writer so far (all of them after a flush).
    std::uint64_t handed_over() const { return handed_over_; }

    // Marks the sink as failed from the start (a writer known to lead
    // nowhere); its bytes are then dropped and not even formatted by the
    // readers that look at failed().  flush then reports EBADF.
    void fail();
    // True once the sink drops what it is given.
    bool failed() const { return failed_; }

    // Why the first failed write failed; no_cause while none has.
    Cause cause() const { return cause_; }

    // Drops what is buffered and writes nothing more: for an owner about to
    // close what the writer writes to (a file that is discarded).
    void abandon();

private:
    void drain();

    // A print longer than the buffer (a very long path): each argument
    // through write.  Out of line, so that the printing loops stay small.
    template <class... Args>
    [[gnu::noinline, gnu::cold]] void print_long(const Args&... args) {
        (print_one(args), ...);
    }
    template <class T>
    void print_one(const T& arg) {
        char piece[text::max_fixed6_chars + text::max_int_chars + 8];
        if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            write(std::string_view(arg));
        } else {
            write(std::string_view(piece, static_cast<std::size_t>(put(piece, arg) - piece)));
        }
    }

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

    Writer writer_;
    char* buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::uint64_t handed_over_ = 0;
    Cause cause_ = no_cause;
    bool failed_ = false;
};

}  // namespace facetor::io
