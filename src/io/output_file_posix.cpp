#include "io/output_file.hpp"
#include "io/output_file_platform.hpp"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace facetor::io {
namespace {

// A signal that ends the process while the temporary file exists must not
// leave it behind.  The handler may only use async-signal-safe calls, so the
// path lives in a fixed buffer that is set before the handlers go in.
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
char pending_temporary[PATH_MAX + 1];
struct sigaction saved_actions[std::size(cleanup_signals)];

sigset_t cleanup_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals) sigaddset(&set, sig);
    return set;
}

extern "C" void remove_temporary_and_die(int sig) {
    ::unlink(pending_temporary);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void guard_temporary(const std::string& path) {
    std::memcpy(pending_temporary, path.c_str(), path.size() + 1);
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_die;
    action.sa_mask = cleanup_set();
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        ::sigaction(cleanup_signals[i], nullptr, &saved_actions[i]);
        // A signal the caller ignores (nohup's SIGHUP, say) cannot end the
        // process, so it stays ignored; a write then simply fails.
        if (saved_actions[i].sa_handler != SIG_IGN) ::sigaction(cleanup_signals[i], &action, nullptr);
    }
}


std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

mode_t creation_mode() {
    // What fopen would give a new file: 0666 less the umask.  Reading the
    // umask means setting it; the program has one thread, so this is safe.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool OutputFile::open(const char* path) {
    discard();
    target_ = path;
    struct stat st {};
    bool replace = false;
    bool existing = false;
    if (::stat(path, &st) == 0) {
        existing = true;
        replace = S_ISREG(st.st_mode);
        if (replace) {
            // Through a symbolic link the file it points to is replaced and
            // the link itself stays.
            if (char* real = ::realpath(path, nullptr)) {
                target_ = real;
                std::free(real);
            }
        }
    } else if (errno == ENOENT) {
        struct stat lst {};
        // A dangling link is written through, which creates its target.
        replace = ::lstat(path, &lst) != 0;
    } else {
        return false;
    }

    if (!replace) {
        fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    } else {
        std::string pattern = directory_of(target_) + "/.facetor-XXXXXX";
        if (pattern.size() > PATH_MAX) return false;
        // Signals wait while the file comes into being and its name is
        // recorded, so that no moment exists in which it could be left behind.
        const sigset_t block = cleanup_set();
        sigset_t previous;
        ::sigprocmask(SIG_BLOCK, &block, &previous);
        fd_ = ::mkstemp(pattern.data());
        if (fd_ >= 0) {
            temporary_ = pattern;
            guard_temporary(temporary_);
        }
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (fd_ >= 0) {
            // mkstemp creates the file 0600; give it the bits the result
            // should have (after the owner, whose change can clear set-id bits).
            if (existing) (void)::fchown(fd_, st.st_uid, st.st_gid);  // kept where permitted
            ::fchmod(fd_, existing ? (st.st_mode & 07777) : creation_mode());
        }
    }
    if (fd_ < 0) return false;
    sink_ = std::make_unique<ByteSink>(fd_);
    return true;
}

void unguard_temporary() {
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i)
        ::sigaction(cleanup_signals[i], &saved_actions[i], nullptr);
}

bool close_descriptor(int fd) { return ::close(fd) == 0; }

bool move_over(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

void remove_path(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace facetor::io
