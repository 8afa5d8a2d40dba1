// SPDX-License-Identifier: MIT
// The input as a window of bytes, whatever it comes from.
//
// The reader above asks to see at least so many unread bytes, looks at them
// where they stand and says how many it consumed.  Bytes come either
// through a read function with a context (a file, a descriptor, anything a
// caller writes: cgltf's and Lua's readers work the same way), into one
// fixed block: the source moves the unread tail to the front and refills the
// block behind it, so its memory is the one block whatever the input's size;
// or from memory the caller holds, which is looked at where it stands, not
// copied (only its last few hundred bytes are, so that a scan may read
// whole 16-byte groups past them).  It knows nothing of lines.
//
// Every input is read once: a caller who also wants the bytes for something
// else (a hash of exactly the bytes converted) gives an Observer, which is
// shown each run of bytes as it comes in.
#pragma once

#include <cstddef>
#include <cstdio>

#include "io/cause.hpp"

namespace facetor::io {

// A read function and its context.  `read` puts up to `size` (> 0) bytes
// into `data` and says in `got` how many it put; got == 0 with no_cause is
// the end of the input, and a cause ends the reading for good (what came
// before it stays readable).  It may give fewer bytes than asked at any
// time (a pipe); it is called again for more.
struct Reader {
    Cause (*read)(void* context, char* data, std::size_t size, std::size_t& got) = nullptr;
    void* context = nullptr;
};

// The read function for a FILE* that the caller keeps open (platform.hpp:
// read_some), and for a descriptor (read_descriptor), whose number is
// carried in the context: neither is closed by the source.
Reader file_reader(std::FILE* file);
Reader descriptor_reader(int fd);

// Shown every byte the source takes in, once each, in the order of the
// input, before the reader above sees it: each block's new bytes as they are
// read, or the whole of a memory input when it is opened.  What a source
// has taken in is the input up to where the reading stopped (and, with a
// block, up to a block further); read_to_end takes in the rest.
struct Observer {
    void (*see)(void* context, const char* data, std::size_t size) = nullptr;
    void* context = nullptr;
};

class ByteSource {
public:
    static constexpr std::size_t default_block = std::size_t{1} << 20;
    static constexpr std::size_t min_block = 512;
    // Readable bytes past the end of what is in view, so that a scan may load
    // whole 16-byte groups at the end of the window.
    static constexpr std::size_t slack = 16;
    // The most that want() may ask for.
    static constexpr std::size_t max_want = 256;

    explicit ByteSource(Observer observer = {}) : observer_(observer) {}
    ~ByteSource() { close(); }
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Each of these replaces what the source read before.  They return
    // no_cause when the input is ready to read, else the cause (of the
    // failed open: the path's; ENOMEM when the block cannot be had), and the
    // source then reads nothing.  `block_size` is the read size (at least
    // min_block; tests and the fuzzer make it small).
    //
    // The file at `path`, opened here and closed at the end.
    Cause open_path(const char* path, std::size_t block_size = default_block);
    // An open file, which the source closes at the end, also when this
    // fails (EBADF for a null file).  stdio's own buffer is switched off: the
    // block is the buffer.
    Cause adopt(std::FILE* file, std::size_t block_size = default_block);
    // Through any read function; whatever its context holds stays the
    // caller's, to outlive the reading.
    Cause open_reader(Reader reader, std::size_t block_size = default_block);
    // `size` bytes at `data`, which must stay as they are while the source
    // reads them; no block is allocated, so this cannot fail.
    Cause open_memory(const char* data, std::size_t size);

    // Ends the reading: closes a file opened or adopted here and releases
    // the block.  The destructor does it too.
    void close();

    // Makes at least `n` unread bytes visible (n at most max_want), unless
    // the input has fewer left.  Inline: it runs once per line.
    void want(std::size_t n) {
        if (end_ - pos_ < n && !drained_) refill(n);
    }
    const char* data() const { return window_ + pos_; }
    std::size_t available() const { return end_ - pos_; }
    void consume(std::size_t n) { pos_ += n; }

    // Reads what is left of the input, so that an observer has seen all of
    // it (a conversion that stopped early still hashes the whole file).
    // Returns the read cause, as cause() does.
    Cause read_to_end();

    // Whether an open succeeded; false too after close.
    bool is_open() const { return open_; }
    // A read error (or a failed open) stops the filling for good; what was
    // read stays in view.  The cause is taken at the read that failed.
    bool failed() const { return cause_ != no_cause; }
    Cause cause() const { return cause_; }
    // The open failed only for want of the block: the input itself opened.
    bool lacked_block() const { return lacked_block_; }

private:
    void refill(std::size_t n);
    Cause start(Reader reader, std::size_t block_size);
    void reset_state();

    Observer observer_;
    Reader reader_;
    std::FILE* owned_file_ = nullptr;  // closed at the end: opened by open_path or adopted
    char* block_ = nullptr;            // the read block, with `slack` zero bytes after it
    std::size_t block_size_ = 0;
    const char* memory_ = nullptr;  // a memory input (no block), while its bytes are read in place
    std::size_t memory_size_ = 0;
    const char* window_ = nullptr;  // where the bytes in view stand: block_, memory_ or tail_
    std::size_t pos_ = 0;           // first unread byte in window_
    std::size_t end_ = 0;           // one past the last byte in view
    bool drained_ = true;           // no more bytes to come into view
    bool open_ = false;
    bool lacked_block_ = false;
    Cause cause_ = no_cause;
    // The last bytes of a memory input, with zeros after them.
    char tail_[max_want + 2 * slack + slack] = {};
};

}  // namespace facetor::io
