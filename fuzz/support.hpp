// SPDX-License-Identifier: MIT
// What the fuzz targets share: reading an input in pieces, facetor-check's
// read of an input in memory, and a file in memory for readers that take a
// path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "facetor/facetor.hpp"
#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"
#include "report/file_report.hpp"

namespace facetor::fuzz {

// A read function over bytes in memory that hands them over in pieces of 1
// to 97 bytes, varied along the input, as a pipe gives them: the targets
// read an input through it as well as in place, and the two must agree.
struct Pieces {
    const char* data;
    std::size_t size;
    std::size_t at = 0;

    static io::Cause read(void* context, char* out, std::size_t room, std::size_t& got) {
        auto& p = *static_cast<Pieces*>(context);
        std::size_t n = 1 + (p.at * 31 + p.size) % 97;
        if (n > room) n = room;
        if (n > p.size - p.at) n = p.size - p.at;
        std::memcpy(out, p.data + p.at, n);
        p.at += n;
        got = n;
        return io::no_cause;
    }
    io::Reader reader() { return {&Pieces::read, this}; }
};

// facetor-check's report of `bytes` read in place, from the read that also
// loads `run` (as report::check_and_load does for a file), facetor's log in
// `log`; `loaded` says how the read ended.  The caller resets the run.
inline report::FileReport check_in_memory(Conversion& run, std::string_view bytes, const char* name, std::string& log,
                                          ase::LoadResult& loaded) {
    static char block[1 << 12];
    io::ByteSource source;
    static_cast<void>(source.open_memory(bytes.data(), bytes.size()));  // cannot fail
    io::ByteSink sink(io::string_writer(log), block, sizeof block);
    return report::check_and_load(run, source, name, sink, loaded);
}  // the sink flushes into `log` as it goes

// A path that reads as `size` bytes at `data`: one file in memory (memfd)
// for the process, named through /proc/self/fd, its bytes replaced on each
// call, so that a reader that takes a path touches no disk.
inline const std::string& memory_file(const void* data, std::size_t size) {
    static const int fd = ::memfd_create("fuzz-input", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    return path;
}

}  // namespace facetor::fuzz
