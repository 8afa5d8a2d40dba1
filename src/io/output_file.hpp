// SPDX-License-Identifier: MIT
// An output file that is either written completely or not at all.
//
// Which file is written, and how, is decided when it is opened:
//  - a symbolic link is followed to the name it finally leads to, also when
//    nothing exists there yet, so that the link stays and the file behind it
//    is what gets written.  The system's own links to open files
//    (/dev/stdout, /dev/fd/N, /proc/self/fd/N, a shell's >(...)) are judged
//    by what opening them reaches, not by their text ("pipe:[N]");
//  - a regular file, or a name where nothing exists yet, is written to a
//    temporary file beside it, and only a write that succeeded to the last
//    byte and closed cleanly is renamed over it.  Until then an existing file
//    is not touched, so a full disk, a lost device or a signal can never leave
//    the user with a truncated file (with the same path given for input and
//    output, it would otherwise cost them both files);
//  - an existing file that this process may not write is refused, as a plain
//    open would refuse it;
//  - a file with several names (hard links), one with no name left (deleted,
//    reached through /proc/self/fd/N), one the system will not rename onto (a
//    file mounted over the target, another user's file in a sticky folder),
//    and one whose folder cannot take the temporary file (a folder this user
//    may not write, one with the append-only attribute, a folder name so long
//    that the temporary's would not fit) is still written completely to a
//    temporary file first, beside it or else in the system's temporary
//    folder, and then copied into the file itself, so that every name sees
//    the new content.  The file's disk space is set aside before its first
//    byte changes, so a disk too full for the copy fails with the file as it
//    was, and the signals that end the process wait until the copy is done.
//    Only these lose the all-or-nothing promise: an I/O error during the
//    copy, or SIGKILL, leaves the file incomplete;
//  - anything else that is not a folder (/dev/null, a FIFO, a pipe, a
//    terminal) is written in place;
//  - a folder fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "io/byte_sink.hpp"
#include "io/platform.hpp"

namespace facetor::io {

class OutputFile {
public:
    static constexpr std::size_t buffer_size = std::size_t{1} << 20;

    // Through the system's calls, or a test's (platform.hpp: Seam).
    explicit OutputFile(const Seam& seam = Seam{}) : seam_(seam) {}
    ~OutputFile();  // discards an uncommitted file
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // no_cause when the file is ready for writing; else the cause (that of
    // the call that failed; EISDIR for a folder, ENOMEM when the write
    // buffer cannot be had), and nothing exists at the path then that did
    // not before.
    Cause open(const char* path);

    // Tells the file about how many bytes it will get, before the first is
    // written, so that a temporary file's space can be set aside at once
    // (platform.hpp: reserve_file_space).  Only a hint: any number of bytes
    // may follow, and commit gives the file exactly the bytes written.
    void expect(std::uint64_t bytes);

    // Where the bytes go; valid between a successful open and commit/discard.
    ByteSink& sink() { return *sink_; }

    // Flushes, closes and puts the file in place.  The cause when any
    // write, the close or the final move or copy failed (EBADF with no file
    // open); the file then holds what it held before (but for a failed copy,
    // above).
    Cause commit();
    // Drops what was written: a temporary file goes, an existing file stays
    // as it was (a device written in place keeps what reached it).
    void discard();

private:
    Cause fail(Cause cause);
    Cause copy_into_target(int from);
    Cause copy_by_name();

    Seam seam_;
    Path target_;            // the file that is finally replaced or written
    Temporary temporary_;    // no name when writing in place
    FileInfo target_info_;   // what the target was when opened
    bool copy_ = false;      // the finished temporary is copied into the target, not renamed
    bool reserved_ = false;  // the temporary's size was set ahead: commit sets the final one
    int fd_ = -1;
    char* buffer_ = nullptr;
    std::optional<ByteSink> sink_;
};

}  // namespace facetor::io
