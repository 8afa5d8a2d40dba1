// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as DST/manifest.json, read by facetor-tree's
// manifest reader (what an earlier run, a shard, or anyone who can write
// DST left there).  The bytes are a file in memory (memfd), named through
// /proc/self/fd, so that nothing touches a disk.  Any crash, sanitizer
// report, leak or hang is a bug; so is a manifest that does not survive
// its own writing: what the reader accepts, written again and read back,
// is written the same.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tree/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("fuzz-manifest", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    facetor::tree::Manifest manifest;
    std::string why;
    if (!facetor::tree::read_manifest(path, manifest, why)) {
        if (why.empty()) std::abort();  // a refusal says why
        return 0;
    }
    const std::string written = facetor::tree::manifest_json(manifest);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, written.data(), written.size(), 0) != static_cast<ssize_t>(written.size()))
        std::abort();
    facetor::tree::Manifest again;
    if (!facetor::tree::read_manifest(path, again, why) || facetor::tree::manifest_json(again) != written) std::abort();
    return 0;
}
