#include "io/output_file.hpp"

#include "io/output_file_platform.hpp"

// What every system shares: a write is committed only when every byte, the
// close and the final move succeeded; anything else removes the temporary
// file.  Opening the file is the part that differs (output_file_posix.cpp,
// output_file_windows.cpp).

namespace facetor::io {

OutputFile::~OutputFile() { discard(); }

bool OutputFile::commit() {
    if (fd_ < 0) return false;
    bool ok = sink_->flush();
    ok = close_descriptor(fd_) && ok;
    fd_ = -1;
    if (ok && !temporary_.empty()) {
        ok = move_over(temporary_, target_);
        if (ok) {
            temporary_.clear();
            unguard_temporary();
        }
    }
    if (!ok) discard();
    sink_.reset();
    return ok;
}

void OutputFile::discard() {
    if (fd_ >= 0) close_descriptor(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        remove_path(temporary_);
        temporary_.clear();
        unguard_temporary();
    }
    sink_.reset();
}

}  // namespace facetor::io
