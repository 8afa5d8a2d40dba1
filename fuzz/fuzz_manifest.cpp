// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as DST/manifest.json, read by facetor-tree's
// manifest reader (what an earlier run, a shard, or anyone who can write
// DST left there).  The bytes are a file in memory (memfd), named through
// /proc/self/fd, so that nothing touches a disk.  Any crash, sanitizer
// report, leak or hang is a bug; so is a manifest that does not survive
// its own writing: what the reader accepts, written again and read back,
// is written the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support.hpp"
#include "tree/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = facetor::fuzz::memory_file(data, size);
    facetor::tree::Manifest manifest;
    std::string why;
    if (!facetor::tree::read_manifest(path, manifest, why)) {
        if (why.empty()) std::abort();  // a refusal says why
        return 0;
    }
    const std::string written = facetor::tree::manifest_json(manifest);
    static_cast<void>(facetor::fuzz::memory_file(written.data(), written.size()));
    facetor::tree::Manifest again;
    if (!facetor::tree::read_manifest(path, again, why) || facetor::tree::manifest_json(again) != written) std::abort();
    return 0;
}
