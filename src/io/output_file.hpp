// An output file that is either written completely or not at all.
//
// A regular file (or a path where nothing exists yet) is written to a
// temporary file beside it, and only a write that succeeded to the last byte
// and closed cleanly is renamed over the path.  Until then an existing file
// at the path is not touched, so a full disk, a lost device or a signal can
// never leave the user with a truncated file; with the same path given for
// input and output, it would otherwise cost them both files.  Targets that are
// not regular files (/dev/null, /dev/stdout, a FIFO) cannot be replaced by a
// rename and are written in place.
#pragma once

#include <memory>
#include <string>

#include "io/byte_sink.hpp"

namespace facetor::io {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // discards an uncommitted file
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False when the file cannot be created: a missing directory, a path
    // that names a directory, no permission.
    bool open(const char* path);

    // Where the bytes go; valid between a successful open and commit/discard.
    ByteSink& sink() { return *sink_; }

    // Flushes, closes and puts the file in place.  False if any write, the
    // close or the rename failed; the path then holds what it held before.
    bool commit();
    void discard();

private:
    std::string target_;     // the file that is finally replaced or written
    std::string temporary_;  // empty when writing in place
    int fd_ = -1;
    std::unique_ptr<ByteSink> sink_;
};

}  // namespace facetor::io
