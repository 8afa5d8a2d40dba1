// SPDX-License-Identifier: MIT
#include "io/output_file.hpp"

#include <cstdio>
#include <cstdlib>

// The policy of the header, written once over the primitives of the platform
// seam; each system supplies only those.

namespace facetor::io {

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const char* path) {
    discard();
    // The buffer first: once a file exists, every failure must remove it.
    buffer_ = static_cast<char*>(std::malloc(buffer_size));
    if (buffer_ == nullptr) return false;

    FileInfo info;
    if (!resolve_links(path, target_) || !query_file(target_.c_str(), info)) return false;
    switch (info.kind) {
        case FileKind::directory:
            return false;
        case FileKind::device:
            fd_ = open_in_place(target_.c_str());
            break;
        case FileKind::regular:
            if (!info.writable) return false;
            copy_ = info.several_names;
            [[fallthrough]];
        case FileKind::missing:
            fd_ = create_temporary_beside(target_.c_str(), temporary_);
            if (fd_ >= 0) give_attributes(fd_, info);
            break;
    }
    if (fd_ < 0) return false;
    sink_.emplace(fd_, buffer_, buffer_size);
    return true;
}

void OutputFile::expect(std::uint64_t bytes) {
    if (fd_ >= 0 && !temporary_.empty() && !reserved_ && sink_->handed_over() == 0)
        reserved_ = reserve_file_space(fd_, bytes);
}

bool OutputFile::commit() {
    if (fd_ < 0) return false;
    bool ok = sink_->flush();
    if (reserved_) ok = ok && set_file_size(fd_, sink_->handed_over());  // what was set aside and not written goes
    ok = close_file(fd_) && ok;
    fd_ = -1;
    if (ok && !temporary_.empty()) {
        const ReplaceResult moved = copy_ ? ReplaceResult::refused : replace_file(temporary_.c_str(), target_.c_str());
        if (moved == ReplaceResult::done) {
            temporary_.assign("");  // renamed away: nothing left to remove
            release_temporary_guard();
        } else {
            ok = moved == ReplaceResult::refused && copy_into_target();
        }
    }
    discard();  // removes a temporary that is still there: copied from, or after a failure
    return ok;
}

// The finished content, read back from the temporary file, into the target
// itself: opened for writing, truncated, every byte written and checked.
bool OutputFile::copy_into_target() {
    std::FILE* from = open_for_reading(temporary_.c_str());
    if (from == nullptr) return false;
    std::setvbuf(from, nullptr, _IONBF, 0);  // reads go straight into our buffer
    const int to = open_in_place(target_.c_str());
    bool ok = to >= 0;
    while (ok) {
        const std::size_t n = std::fread(buffer_, 1, buffer_size, from);
        if (n == 0) {
            ok = std::ferror(from) == 0;
            break;
        }
        ok = write_all(to, buffer_, n);
    }
    if (to >= 0) ok = close_file(to) && ok;
    std::fclose(from);
    return ok;
}

void OutputFile::discard() {
    sink_.reset();
    if (fd_ >= 0) close_file(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        remove_file(temporary_.c_str());
        temporary_.assign("");
        release_temporary_guard();
    }
    copy_ = false;
    reserved_ = false;
    std::free(buffer_);
    buffer_ = nullptr;
}

}  // namespace facetor::io
