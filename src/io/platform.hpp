// SPDX-License-Identifier: MIT
// The operating-system calls that Facetor needs, behind one seam:
// platform_posix.cpp and platform_windows.cpp implement them, and nothing
// else in the program includes a system header.  Each call is a small
// primitive; what the program does with them (which file is written where,
// when a file is replaced) is decided once, above them, in output_file.cpp.
//
// Paths are UTF-8 everywhere inside the program; on Windows they become
// wide-character paths only here, at the calls that take them.  None of
// these calls allocates memory that could fail other than as documented.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "io/cause.hpp"

namespace facetor::io {

// A path in a fixed buffer: the output file's names must be at hand without
// allocating, also inside a signal handler.  The bound is the longest path
// the system's calls accept.
#ifdef _WIN32
inline constexpr std::size_t max_path_bytes = 3 * 32767;
#else
inline constexpr std::size_t max_path_bytes = 4095;
#endif

struct Path {
    char text[max_path_bytes + 1] = {};
    std::size_t length = 0;

    // False, leaving the path empty, when `s` does not fit.
    [[nodiscard]] bool assign(std::string_view s) {
        length = 0;
        text[0] = '\0';
        if (s.size() > max_path_bytes) return false;
        std::memcpy(text, s.data(), s.size());
        text[s.size()] = '\0';
        length = s.size();
        return true;
    }
    bool empty() const { return length == 0; }
    const char* c_str() const { return text; }
    std::string_view view() const { return {text, length}; }
};

// --- Standard streams -----------------------------------------------------

// Opens the null device on each of the standard descriptors 0, 1 and 2 that
// is closed, so that no file the program opens later can take its number and
// receive the log.  Returns false when standard output itself was closed:
// the log then has nowhere to go, which the run reports in its status.
[[nodiscard]] bool claim_standard_descriptors();

// Makes a closed pipe (SIGPIPE) and the file size limit (SIGXFSZ) failed
// writes, with EPIPE and EFBIG, instead of the end of the process: a program
// whose log reader quits, or whose output passes the limit, then finishes
// its work and reports the failure.  For programs; the library never calls it.
void take_write_signals_as_errors();

// --- Reading --------------------------------------------------------------

// Opens a file for binary reading into `file`; the cause of the failed
// open, with `file` null, when it cannot be opened.
Cause open_for_reading(const char* path, std::FILE*& file);

// Reads up to `size` bytes of `file` into `data`; `got` says how many came.
// 0 bytes with no cause is the end of the file.
Cause read_some(std::FILE* file, char* data, std::size_t size, std::size_t& got);

// Reads up to `size` bytes of the descriptor `fd` from where it stands, as
// read_some does, retrying interruptions; a pipe may give fewer than asked
// while more are still to come.
Cause read_descriptor(int fd, char* data, std::size_t size, std::size_t& got);

// Reads up to `size` bytes of `fd` from `offset` on, as read_some does,
// without moving the descriptor's position.
Cause read_at(int fd, char* data, std::size_t size, std::uint64_t offset, std::size_t& got);

// --- Writing --------------------------------------------------------------

// Writes all `size` bytes to `fd`, retrying short writes and interruptions,
// and waiting for a descriptor that would block (a non-blocking pipe whose
// reader is slow).  Stops at the first error (a full disk, a closed pipe, a
// bad fd: EBADF for fd -1 with bytes to write).
Cause write_all(int fd, const char* data, std::size_t size);

// Sets aside the disk space of a new, still empty file's first `bytes`
// bytes before they are written: the file then has that size (all zeros)
// until set_file_size gives it its final one.  File systems that allocate
// space only when pages are written back (ext4, XFS) otherwise allocate and
// start writing back a file renamed over an existing one during the rename
// itself, for all its bytes at once.  Best effort: a cause, with the file
// left empty, where the system cannot do it quickly, where the space cannot
// be had, or where the size would pass this process's file size limit.
Cause reserve_file_space(int fd, std::uint64_t bytes);

// Sets aside the disk space of the first `bytes` bytes of an existing file
// that is about to be overwritten, without changing its size or content:
// the writes that follow then cannot run out of space.  ENOSPC, EDQUOT or
// EFBIG (the file size limit) when the space cannot be had, with the file as
// it was; no cause where the system cannot reserve space (the writes then
// allocate as they go).
Cause reserve_space_in_place(int fd, std::uint64_t bytes);

// Truncates or extends the file to `bytes`, retrying interruptions.
Cause set_file_size(int fd, std::uint64_t bytes);

// Closes `fd`; a cause when the close reports an error (a delayed write
// error on some file systems surfaces only here).  The descriptor is closed
// either way.
Cause close_file(int fd);

// What a path names, after symbolic links.
enum class FileKind {
    missing,    // nothing there (yet): the folder exists, the name does not
    regular,    // a plain file
    directory,  // a folder
    device,     // anything else: a device, a FIFO, a pipe, a socket
};

struct FileInfo {
    FileKind kind = FileKind::missing;
    bool writable = false;       // this process, with its effective ids, may open it for writing
    bool several_names = false;  // a regular file with more than one hard link
    bool no_name = false;        // a regular file with no name left (deleted, still open somewhere)
    // What a replacement should keep (POSIX permission bits and owner).
    std::uint32_t mode = 0;
    std::int64_t owner = -1, group = -1;
    // Which file it is; equal pairs are the same file (0, 0 where unknown).
    std::uint64_t device = 0, inode = 0;
};

// A cause when the path cannot be examined (a folder that is missing or not
// searchable, a loop of links, a name too long).
Cause query_file(const char* path, FileInfo& info);

// Follows the symbolic link chain that `path` starts, to the name that is
// finally written: a link to a link to a file gives the file, and a link to
// a name that does not exist yet gives that name.  Relative link contents are
// taken from the link's own folder.  A path that is no link is copied as it
// is.  ELOOP for a chain longer than the system follows (40 links),
// ENAMETOOLONG for a link or a result that does not fit a Path.  The result
// is the link's text: for the system's own links to open files (/dev/stdout,
// /proc/self/fd/N) it may name no file at all, which query_file then shows.
Cause resolve_links(const char* path, Path& resolved);

// --- Temporary files and the signal guard ---------------------------------

// How many temporary files may exist at once in one process: one per output
// being written.  A program that writes outputs on several threads runs at
// most this many writers at a time.
inline constexpr int max_pending_temporaries = 64;

// Where the temporary file goes: beside the target (so that a rename can put
// it in place), or in the system's temporary folder (TMPDIR, else /tmp; on
// Windows GetTempPath), for a target whose folder cannot take it.
enum class TemporaryPlace { beside, system_folder };

// A temporary file that exists: its descriptor (open for reading and
// writing), its name, its slot in the signal guard, and the permission bits
// that a new file beside the target would get from fopen (0666 less the
// umask, or as the folder's default ACL has it), which the output is given
// when it is put in place; the temporary itself is 0600 from the start.
struct Temporary {
    int fd = -1;
    Path name;
    int slot = -1;
    std::uint32_t new_file_mode = 0;
};

// Creates a new, empty, hidden file `.facetor-XXXXXX` (six random
// characters) beside `target` or in the system's temporary folder,
// exclusively and readable only by its owner, and arranges for it to be
// removed if a signal ends the process before release_temporary_guard.
// EAGAIN when max_pending_temporaries already exist; EPERM for a folder
// whose names cannot be removed (the append-only attribute), which would
// keep it forever.
Cause create_temporary(const char* target, TemporaryPlace place, Temporary& made);
void release_temporary_guard(int slot);

// Keeps the signal guard's handlers in while it lives, so that a program
// that writes many outputs one after another puts them in and takes them
// out once, not once per file (some sixty system calls each time on
// POSIX).  What a signal does is the same either way: with no temporary
// file pending, the handler removes nothing and the signal takes its
// default action.
class SignalGuardKeeper {
public:
    SignalGuardKeeper();
    ~SignalGuardKeeper();
    SignalGuardKeeper(const SignalGuardKeeper&) = delete;
    SignalGuardKeeper& operator=(const SignalGuardKeeper&) = delete;
};

// The signals that end the process (and may be caught) wait while a hold
// exists in this thread: what it protects (a copy into the target, when the
// temporary file is the only whole copy) is finished first, and a signal
// that came meanwhile takes effect when the hold ends.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    alignas(8) unsigned char previous_[128];
};

// Gives the file behind `fd` the permission bits and owner of `like` (an
// existing file that it will replace), or `new_file_mode` when `like` is
// missing.  The owner is kept where the system allows.
void give_attributes(int fd, const FileInfo& like, std::uint32_t new_file_mode);

// Opens `path` for writing, created if missing; truncated if `truncate`,
// else left as it is, to be overwritten from its start.
Cause open_in_place(const char* path, bool truncate, int& fd);

// A second descriptor of the same open file (for reading back a temporary
// file after its first one is closed); -1 when none can be had (always on
// Windows, where it would keep the file from being renamed).
int duplicate_descriptor(int fd);

// Renames `from` over `to`.  EBUSY (a file mounted over the target), EPERM
// (another user's file in a sticky folder), EXDEV (another file system) are
// the causes for which the target may still be written by opening it.
Cause replace_file(const char* from, const char* to);
[[nodiscard]] inline bool may_be_written_in_place(Cause rename_cause) {
    return rename_cause == system_cause(EBUSY) || rename_cause == system_cause(EPERM) ||
           rename_cause == system_cause(EXDEV);
}

void remove_file(const char* path);

// --- Memory ---------------------------------------------------------------

// A zero-filled block of `bytes`, whose pages the system supplies zeroed
// when first touched, so that its cost does not grow with its size until it
// is used; null when it cannot be had.  Released with release_zeroed and the
// same size.  A large block is offered large pages (2 MiB), which make
// first touches up to 512 times fewer when it is filled densely.
void* allocate_zeroed(std::size_t bytes);
void release_zeroed(void* block, std::size_t bytes);

// Makes the block read as zeros again, at a cost in proportion to the pages
// touched since it was made, not to its size: the few pages of a block
// touched here and there are cleared where they are (no new first touch
// for the next entries there), and such a block gets no large pages from
// then on (each touch would pay 2 MiB of zeros); the pages of a block filled
// densely go back to the system.  False when the system cannot do that; the
// caller then clears the block another way.
[[nodiscard]] bool clear_block(void* block, std::size_t bytes);

// --- The seam as a table ----------------------------------------------------

// The calls through which OutputFile reaches the system, as a value: the
// default is the system itself, and a test puts in its own functions to
// fail the Nth read, write, close, rename or allocation.  (A ByteSource or a
// ByteSink is failed through its own read or write function.)
struct Seam {
    void* (*allocate)(std::size_t bytes) = [](std::size_t bytes) { return std::malloc(bytes); };
    Cause (*read_at)(int fd, char* data, std::size_t size, std::uint64_t offset, std::size_t& got) = &io::read_at;
    Cause (*write)(int fd, const char* data, std::size_t size) = &write_all;
    Cause (*close)(int fd) = &close_file;
    Cause (*rename)(const char* from, const char* to) = &replace_file;
    Cause (*set_size)(int fd, std::uint64_t bytes) = &set_file_size;
    Cause (*reserve)(int fd, std::uint64_t bytes) = &reserve_file_space;
    Cause (*reserve_in_place)(int fd, std::uint64_t bytes) = &reserve_space_in_place;
    Cause (*create_temporary)(const char* target, TemporaryPlace place, Temporary& made) = &io::create_temporary;
    Cause (*open_in_place)(const char* path, bool truncate, int& fd) = &io::open_in_place;
};

}  // namespace facetor::io

#ifdef _WIN32
namespace facetor::io {

// UTF-8 to UTF-16 and back, into fixed buffers of `capacity` characters;
// false when the text does not fit or is not valid.
[[nodiscard]] bool to_wide(std::string_view utf8, wchar_t* out, std::size_t capacity);
[[nodiscard]] bool to_utf8(const wchar_t* wide, char* out, std::size_t capacity);

// The wide-character command line as UTF-8 strings, null-terminated like
// argv, in one allocation that lives as long as the process; null when the
// memory cannot be had.
[[nodiscard]] const char* const* utf8_arguments(int argc, wchar_t** argv);

// Makes the console show what the programs write as UTF-8 (its output code
// page, which nothing else sets: "\xe2\x80\xa6" and non-ASCII paths would
// come out in the OEM code page).  Returns the code page it had, for
// restore_console_output when the program ends; 0 when there is no console.
unsigned use_utf8_console();
void restore_console_output(unsigned code_page);

}  // namespace facetor::io
#endif
