// The few operating-system calls that the io layer needs, behind one seam.
#pragma once

#include <cstddef>

namespace facetor::io {

// Writes all `size` bytes to `fd`, retrying short writes and interruptions.
// Returns false on the first error (a full disk, a closed pipe, a bad fd).
bool write_all(int fd, const char* data, std::size_t size);

}  // namespace facetor::io
