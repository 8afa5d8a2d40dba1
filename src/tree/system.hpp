// SPDX-License-Identifier: MIT
// What facetor-tree asks of the system beyond the standard library: one
// implementation per system (system_posix.cpp, system_windows.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace facetor::tree {

// A file's size and times, in the system's own unit (comparable with each
// other only): when its bytes were last modified, and when its status last
// changed (on POSIX st_ctime, which no tool sets back; on Windows the
// ChangeTime).  `path` is UTF-8, and a link is followed.  False when the
// file cannot be looked at.
struct FileTimes {
    std::uint64_t size = 0;
    std::int64_t modified = 0, changed = 0;
};
bool file_times(const std::string& path, FileTimes& times);

// A folder's identity, whatever the path to it (a link, a bind mount, a
// junction): the device and inode on POSIX, the volume and file index on
// Windows.  False when `path` (UTF-8, links followed) cannot be looked at.
struct FolderId {
    std::uint64_t device = 0, index = 0;
    auto operator<=>(const FolderId&) const = default;
};
bool folder_id(const std::string& path, FolderId& id);

// Whether `path` (UTF-8) names something that is not a regular file (a
// FIFO, a device, a folder, a link to any of them), which a run must not
// write its own files into: opening a FIFO to write waits for a reader.
// False when nothing is there or it is a regular file (or a link to one).
bool is_other_than_file(const std::string& path);

// The whole of the regular file at `path` (UTF-8; a link is followed) into
// `text`.  False, with `why` set, when it cannot be opened or read, is no
// regular file (it is opened without waiting, so a FIFO does not hold the
// caller) or is longer than `max_bytes`.
bool read_regular_file(const std::string& path, std::uint64_t max_bytes, std::string& text, std::string& why);

// Removes, in each of `folders` (UTF-8), the temporary files that the
// checked output file names ".facetor-" and six letters or digits, that
// belong to this user and that no process holds open any more: what a run
// killed outright (SIGKILL, a power cut) left behind.  Files of any other
// name, owner or state stay.  Where the system cannot tell (Windows, a
// POSIX system without /proc) it removes nothing.
void remove_abandoned_temporaries(const std::vector<std::string>& folders);

// The processors this process may run on (its affinity mask where the
// system has one), at least 1.
unsigned available_processors();

// Whether standard error is a terminal, where progress is one line that
// keeps being rewritten.
bool error_is_terminal();

// From here on an interrupt (Ctrl-C, SIGINT; on POSIX also SIGTERM, SIGHUP
// and SIGQUIT) does not end the process: it is only noted, for
// interrupt_signal to tell, so that the run can finish the files in hand,
// write its manifest and only then end.  Call it before any thread starts:
// on POSIX the signals are held back in every thread and taken by one
// thread of its own, so no handler ever runs inside a conversion.
void hold_interrupts();

// The signal that arrived since hold_interrupts, 0 for none.
int interrupt_signal();

// Ends the process as that signal would have ended it (the status a shell
// sees after an interrupt), once the run has written what it must.
[[noreturn]] void end_by_signal(int signal);

}  // namespace facetor::tree
