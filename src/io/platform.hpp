// The few operating-system calls that the io layer needs, behind one seam:
// platform_posix.cpp and platform_windows.cpp implement them (and
// output_file_posix.cpp / output_file_windows.cpp the output file).
//
// Paths are UTF-8 everywhere inside the program; on Windows they become
// wide-character paths only here, at the calls that open files.
#pragma once

#include <cstddef>
#include <cstdio>

namespace facetor::io {

// Opens a file for binary reading; null when it cannot be opened.
std::FILE* open_for_reading(const char* path);

// Writes all `size` bytes to `fd`, retrying short writes and interruptions.
// Returns false on the first error (a full disk, a closed pipe, a bad fd).
bool write_all(int fd, const char* data, std::size_t size);

}  // namespace facetor::io

#ifdef _WIN32
#include <string>
#include <string_view>

namespace facetor::io {

// UTF-8 to UTF-16 and back, for the Windows calls that take paths and for
// the wide-character command line.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(const wchar_t* wide);

}  // namespace facetor::io
#endif
