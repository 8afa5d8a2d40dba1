#include <cerrno>
#include <unistd.h>

#include "io/platform.hpp"

namespace facetor::io {

std::FILE* open_for_reading(const char* path) { return std::fopen(path, "rb"); }

bool write_all(int fd, const char* data, std::size_t size) {
    if (fd < 0) return size == 0;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace facetor::io
