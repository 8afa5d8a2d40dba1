// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as an ASE file through facetor-merge's
// merging, with and without the repair, into the null device.  The merge
// takes paths only (rewrite/rewrite.hpp), so the bytes are a file in memory
// (memfd) named through /proc/self/fd: nothing touches a disk, and the null
// device is written in place (no temporary file).  The brace reading and the
// split's writing are fuzz_scene's, in memory.  Any crash, sanitizer report
// (the offsets of the merged numbers), leak or hang is a bug; so is a merge
// that says nothing of what it did, or one that wrote without saying where,
// or a negative count.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "report/verdict.hpp"
#include "rewrite/rewrite.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = facetor::fuzz::memory_file(data, size);
    facetor::rewrite::Options options;
    options.repair = size % 2 == 1;  // both readings of colonless face lines, each input once
    const facetor::rewrite::Result r = facetor::rewrite::merge_file(path.c_str(), "/dev/null", options);
    if (r.messages.empty()) std::abort();  // it says what it did
    if (r.status != facetor::report::Verdict::failed && (r.faces < 0 || r.vertices < 0 || r.files.size() != 1))
        std::abort();
    return 0;
}
