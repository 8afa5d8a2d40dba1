// The system-specific parts of OutputFile, implemented once per system in
// output_file_posix.cpp and output_file_windows.cpp.
#pragma once

#include <string>

namespace facetor::io {

bool close_descriptor(int fd);
// Puts `from` in the place of `to`, replacing what is there.
bool move_over(const std::string& from, const std::string& to);
void remove_path(const std::string& path);
// Ends the signal handling that removes the temporary file.
void unguard_temporary();

}  // namespace facetor::io
