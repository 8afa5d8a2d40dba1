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

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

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
    bool assign(std::string_view s) {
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
bool claim_standard_descriptors();

// --- Reading --------------------------------------------------------------

// Opens a file for binary reading; null when it cannot be opened.
std::FILE* open_for_reading(const char* path);

// --- Writing --------------------------------------------------------------

// Writes all `size` bytes to `fd`, retrying short writes and interruptions.
// Returns false on the first error (a full disk, a closed pipe, a bad fd).
bool write_all(int fd, const char* data, std::size_t size);

// Sets aside the disk space of a new, still empty file's first `bytes`
// bytes before they are written: the file then has that size (all zeros)
// until set_file_size gives it its final one.  File systems that allocate
// space only when pages are written back (ext4, XFS) otherwise allocate and
// start writing back a file renamed over an existing one during the rename
// itself, for all its bytes at once.  Best effort: false, with the file left
// empty, where the system cannot do it quickly, where the space cannot be
// had, or where the size would pass this process's file size limit (passing
// it would raise SIGXFSZ).
bool reserve_file_space(int fd, std::uint64_t bytes);

// Truncates or extends the file to `bytes`; false on failure.
bool set_file_size(int fd, std::uint64_t bytes);

// Closes `fd`; false when the close reports an error (a delayed write error
// on some file systems surfaces only here).
bool close_file(int fd);

// What a path names, after symbolic links.
enum class FileKind {
    missing,    // nothing there (yet): the folder exists, the name does not
    regular,    // a plain file
    directory,  // a folder
    device,     // anything else: a device, a FIFO, a socket
};

struct FileInfo {
    FileKind kind = FileKind::missing;
    bool writable = false;       // this process, with its effective ids, may open it for writing
    bool several_names = false;  // a regular file with more than one hard link
    // What a replacement should keep (POSIX permission bits and owner).
    std::uint32_t mode = 0;
    std::int64_t owner = -1, group = -1;
};

// False when the path cannot be examined (a folder that is missing or not
// searchable, a loop of links, a name too long).
bool query_file(const char* path, FileInfo& info);

// Follows the symbolic link chain that `path` starts, to the name that is
// finally written: a link to a link to a file gives the file, and a link to
// a name that does not exist yet gives that name.  Relative link contents are
// taken from the link's own folder.  A path that is no link is copied as it
// is.  False for a loop or a result too long.
bool resolve_links(const char* path, Path& resolved);

// Creates a new, empty, hidden file in the folder of `target`, exclusively,
// and arranges for it to be removed if a signal ends the process before
// release_temporary_guard (at most one such file at a time).  Returns its
// descriptor, open for reading and writing, and its name in `temporary`;
// -1 when it cannot be created.
int create_temporary_beside(const char* target, Path& temporary);
void release_temporary_guard();

// Gives the file behind `fd` the permission bits and owner of `like` (an
// existing file that it will replace), or those a newly created file would
// get when `like` is missing.  The owner is kept where the system allows.
void give_attributes(int fd, const FileInfo& like);

// Opens `path` for writing, created if missing, truncated if not.  -1 when
// it cannot be opened.
int open_in_place(const char* path);

enum class ReplaceResult {
    done,     // `to` now names what `from` named
    refused,  // the system will not rename onto this target (a mount point,
              // a sticky folder, another file system), though it may be writable
    failed,   // any other error
};
ReplaceResult replace_file(const char* from, const char* to);

void remove_file(const char* path);

// --- Memory ---------------------------------------------------------------

// A zero-filled block of `bytes`, whose pages the system supplies zeroed
// when first touched, so that its cost does not grow with its size until it
// is used; null when it cannot be had.  Released with release_zeroed and the
// same size.
void* allocate_zeroed(std::size_t bytes);
void release_zeroed(void* block, std::size_t bytes);

}  // namespace facetor::io

#ifdef _WIN32
namespace facetor::io {

// UTF-8 to UTF-16 and back, into fixed buffers of `capacity` characters;
// false when the text does not fit or is not valid.
bool to_wide(std::string_view utf8, wchar_t* out, std::size_t capacity);
bool to_utf8(const wchar_t* wide, char* out, std::size_t capacity);

// The wide-character command line as UTF-8 strings, null-terminated like
// argv, in one allocation that lives as long as the process; null when the
// memory cannot be had.
const char* const* utf8_arguments(int argc, wchar_t** argv);

}  // namespace facetor::io
#endif
