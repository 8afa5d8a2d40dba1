// SPDX-License-Identifier: MIT
#include "io/output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// The policy of the header, written once over the primitives of the platform
// seam; each system supplies only those.

namespace facetor::io {

namespace {

// Causes of a failed temporary beside the target for which the folder is
// the obstacle, not the target: one this user may not write (EACCES), one
// that keeps every name (EPERM: append-only), one whose name leaves no room
// for the temporary's (ENAMETOOLONG).
bool folder_refuses_temporary(Cause cause) {
    return cause == system_cause(EACCES) || cause == system_cause(EPERM) || cause == system_cause(ENAMETOOLONG);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

Cause OutputFile::fail(Cause cause) {
    discard();
    return cause;
}

Cause OutputFile::open(const char* path) {
    discard();
    // The buffer first: once a file exists, every failure must remove it.
    buffer_ = static_cast<char*>(seam_.allocate(buffer_size));
    if (buffer_ == nullptr) return fail(system_cause(ENOMEM));

    FileInfo& info = target_info_;
    if (const Cause c = resolve_links(path, target_); c != no_cause) return fail(c);
    if (const Cause c = query_file(target_.c_str(), info); c != no_cause) return fail(c);
    if (target_.view() != path) {
        // A link was followed.  The system's links to open files hold a text
        // that names no file ("pipe:[N]", "name (deleted)"): what opening the
        // path itself reaches decides, and the path is what gets opened.
        FileInfo reached;
        if (query_file(path, reached) == no_cause && reached.kind != FileKind::missing &&
            (reached.device != info.device || reached.inode != info.inode)) {
            static_cast<void>(target_.assign(path));  // it fits: resolve_links took it whole
            info = reached;
        }
    }
    TemporaryPlace place = TemporaryPlace::beside;
    switch (info.kind) {
        case FileKind::directory:
            return fail(system_cause(EISDIR));
        case FileKind::device:
            if (const Cause c = seam_.open_in_place(target_.c_str(), true, fd_); c != no_cause) return fail(c);
            break;
        case FileKind::regular:
            if (!info.writable) return fail(system_cause(EACCES));
            copy_ = info.several_names || info.no_name;
            if (info.no_name) place = TemporaryPlace::system_folder;  // its folder may be gone, or /proc
            [[fallthrough]];
        case FileKind::missing: {
            Cause c = seam_.create_temporary(target_.c_str(), place, temporary_);
            // A target that can be opened in a folder that cannot take the
            // temporary file: written elsewhere, then copied in.  A new file
            // in a folder this user may not write could not be made at all.
            if (place == TemporaryPlace::beside && folder_refuses_temporary(c) &&
                (info.kind == FileKind::regular || c != system_cause(EACCES))) {
                c = seam_.create_temporary(target_.c_str(), TemporaryPlace::system_folder, temporary_);
                copy_ = true;
            }
            if (c != no_cause) return fail(c);
            fd_ = temporary_.fd;
            break;
        }
    }
    // Through the seam's write, to whichever descriptor is being written.
    const Writer writer{[](void* context, const char* data, std::size_t size) {
                            const auto* self = static_cast<const OutputFile*>(context);
                            return self->seam_.write(self->fd_, data, size);
                        },
                        this};
    sink_.emplace(writer, buffer_, buffer_size);
    return no_cause;
}

void OutputFile::expect(std::uint64_t bytes) {
    if (fd_ >= 0 && !temporary_.name.empty() && !reserved_ && sink_->handed_over() == 0)
        reserved_ = seam_.reserve(fd_, bytes) == no_cause;
}

Cause OutputFile::copy_into_target(int from) {
    // From the first byte changed in the target on, the temporary file is
    // the only whole copy: no signal may end the process (and so remove it)
    // until the target holds all of it.
    SignalHold hold;
    int to = -1;
    if (const Cause c = seam_.open_in_place(target_.c_str(), false, to); c != no_cause) return c;
    const std::uint64_t size = sink_->handed_over();
    // Not truncated yet: a disk without room for the new content fails
    // here, before a byte of the old content changes.
    Cause cause = seam_.reserve_in_place(to, size);
    std::uint64_t at = 0;
    while (cause == no_cause && at < size) {
        std::size_t got = 0;
        cause = seam_.read_at(from, buffer_, buffer_size, at, got);
        if (cause == no_cause && got == 0)
            cause = system_cause(EIO);  // the temporary file is shorter than what was written
        if (cause == no_cause) cause = seam_.write(to, buffer_, got);
        at += got;
    }
    if (cause == no_cause) cause = seam_.set_size(to, size);  // the old content past the new end goes
    const Cause closed = seam_.close(to);
    return cause != no_cause ? cause : closed;
}

Cause OutputFile::copy_by_name() {
    std::FILE* file = nullptr;
    if (const Cause c = open_for_reading(temporary_.name.c_str(), file); c != no_cause) return c;
    const Cause cause = copy_into_target(fileno(file));
    std::fclose(file);
    return cause;
}

Cause OutputFile::commit() {
    if (fd_ < 0) return fail(system_cause(EBADF));
    Cause cause = sink_->flush();
    // What was set aside and not written goes.
    if (cause == no_cause && reserved_) cause = seam_.set_size(fd_, sink_->handed_over());
    if (temporary_.name.empty() || copy_) {
        if (cause == no_cause && copy_) cause = copy_into_target(fd_);
    } else {
        if (cause == no_cause) give_attributes(fd_, target_info_, temporary_.new_file_mode);
        // Kept for reading back, should the rename be refused.
        const int reader = cause == no_cause ? duplicate_descriptor(fd_) : -1;
        const Cause closed = seam_.close(fd_);
        fd_ = -1;
        if (cause == no_cause) cause = closed;
        if (cause == no_cause) {
            cause = seam_.rename(temporary_.name.c_str(), target_.c_str());
            if (cause == no_cause) {
                static_cast<void>(temporary_.name.assign(""));  // renamed away: nothing left to remove
            } else if (may_be_written_in_place(cause)) {
                cause = reader >= 0 ? copy_into_target(reader) : copy_by_name();
            }
        }
        if (reader >= 0) static_cast<void>(close_file(reader));  // only read from
    }
    if (fd_ >= 0) {
        const Cause closed = seam_.close(fd_);
        fd_ = -1;
        if (cause == no_cause) cause = closed;
    }
    discard();  // removes a temporary that is still there: copied from, or after a failure
    return cause;
}

void OutputFile::discard() {
    // What is still buffered is dropped, not flushed into a descriptor
    // about to be closed (or already closed, and its number reused).
    if (sink_) sink_->abandon();
    sink_.reset();
    if (fd_ >= 0) static_cast<void>(seam_.close(fd_));  // what it held is dropped anyway
    fd_ = -1;
    if (!temporary_.name.empty()) remove_file(temporary_.name.c_str());
    if (temporary_.slot >= 0) release_temporary_guard(temporary_.slot);
    temporary_ = Temporary{};
    target_info_ = FileInfo{};
    copy_ = false;
    reserved_ = false;
    std::free(buffer_);
    buffer_ = nullptr;
}

}  // namespace facetor::io
