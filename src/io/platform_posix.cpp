// SPDX-License-Identifier: MIT
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/platform.hpp"

namespace facetor::io {

namespace {

// Signals that would end the process while a temporary file exists remove
// it first: every signal whose default action terminates the process and
// that can be caught.  The rest (SIGCHLD, SIGWINCH, SIGURG, SIGCONT and the
// stop signals) cannot end it, and SIGKILL and SIGSTOP cannot be caught.
bool ends_the_process(int sig) {
    switch (sig) {
        case SIGKILL:
        case SIGSTOP:
        case SIGCHLD:
        case SIGCONT:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGURG:
        case SIGWINCH:
            return false;
        default:
            return true;
    }
}

// The handler may only use async-signal-safe calls, so the name lives in a
// fixed buffer that is set before the handlers go in.
char pending_temporary[max_path_bytes + 1];
struct sigaction saved_actions[NSIG];
bool guarded[NSIG];

sigset_t cleanup_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig < NSIG; ++sig)
        if (ends_the_process(sig)) sigaddset(&set, sig);
    return set;
}

extern "C" void remove_temporary_and_die(int sig) {
    ::unlink(pending_temporary);
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered, with the default action, when the handler returns
}

void guard_temporary() {
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_die;
    action.sa_mask = cleanup_set();
    for (int sig = 1; sig < NSIG; ++sig) {
        guarded[sig] = false;
        if (!ends_the_process(sig) || ::sigaction(sig, nullptr, &saved_actions[sig]) != 0) continue;
        // A signal the caller ignores (nohup's SIGHUP, say) cannot end the
        // process, so it stays ignored; a write then simply fails.
        if (saved_actions[sig].sa_handler == SIG_IGN) continue;
        guarded[sig] = ::sigaction(sig, &action, nullptr) == 0;
    }
}

std::size_t folder_length(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;  // keeps the slash
}

mode_t creation_mode() {
    // What fopen would give a new file: 0666 less the umask.  Reading the
    // umask means setting it; the program has one thread, so this is safe.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool claim_standard_descriptors() {
    bool output_open = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) output_open = false;
        // open returns the lowest free number, which is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) ::close(opened);
    }
    return output_open;
}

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

bool reserve_file_space(int fd, std::uint64_t bytes) {
#ifdef __linux__
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || (limit.rlim_cur != RLIM_INFINITY && bytes > limit.rlim_cur))
        return false;
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    if (::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0) return true;
    // A failure may still have allocated a part (and grown the file): undo it.
    while (::ftruncate(fd, 0) != 0 && errno == EINTR) {
    }
    return false;
#else
    (void)fd;
    (void)bytes;
    return false;  // no quick reservation without fallocate; writes allocate as they go
#endif
}

bool set_file_size(int fd, std::uint64_t bytes) {
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    int r;
    while ((r = ::ftruncate(fd, static_cast<off_t>(bytes))) != 0 && errno == EINTR) {
    }
    return r == 0;
}

bool close_file(int fd) { return ::close(fd) == 0; }

bool query_file(const char* path, FileInfo& info) {
    info = FileInfo{};
    struct stat st {};
    if (::stat(path, &st) != 0) {
        if (errno != ENOENT) return false;
        // ENOENT also stands for a missing folder on the way; that shows
        // when the file is created there.
        info.kind = FileKind::missing;
        return true;
    }
    info.mode = st.st_mode & 07777;
    info.owner = st.st_uid;
    info.group = st.st_gid;
    if (S_ISREG(st.st_mode)) {
        info.kind = FileKind::regular;
        info.several_names = st.st_nlink > 1;
    } else if (S_ISDIR(st.st_mode)) {
        info.kind = FileKind::directory;
    } else {
        info.kind = FileKind::device;
    }
    // The effective ids decide, as they do for open; root keeps root's rights.
    info.writable = ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
    return true;
}

bool resolve_links(const char* path, Path& resolved) {
    if (!resolved.assign(path)) return false;
    // The kernel's own bound on a chain of links.
    for (int hops = 0; hops < 40; ++hops) {
        char content[max_path_bytes + 1];
        const ssize_t n = ::readlink(resolved.c_str(), content, max_path_bytes);
        if (n < 0) return errno != ELOOP;  // not a link (or not there): this is the name
        const std::string_view link(content, static_cast<std::size_t>(n));
        if (link.starts_with('/')) {
            if (!resolved.assign(link)) return false;
            continue;
        }
        // Relative to the folder that holds the link.
        const std::size_t folder = folder_length(resolved.view());
        if (folder + link.size() > max_path_bytes) return false;
        std::memcpy(resolved.text + folder, link.data(), link.size());
        resolved.length = folder + link.size();
        resolved.text[resolved.length] = '\0';
    }
    return false;  // a loop
}

int create_temporary_beside(const char* target, Path& temporary) {
    const std::string_view name = target;
    constexpr std::string_view pattern = ".facetor-XXXXXX";
    const std::size_t folder = folder_length(name);
    if (folder + pattern.size() > max_path_bytes) return -1;
    std::memcpy(pending_temporary, name.data(), folder);
    std::memcpy(pending_temporary + folder, pattern.data(), pattern.size());
    pending_temporary[folder + pattern.size()] = '\0';
    // Signals wait while the file comes into being and the handlers go in,
    // so that no moment exists in which it could be left behind.
    const sigset_t block = cleanup_set();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &block, &previous);
    const int fd = ::mkstemp(pending_temporary);
    if (fd >= 0) guard_temporary();
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd >= 0) temporary.assign(pending_temporary);
    return fd;
}

void release_temporary_guard() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (guarded[sig]) ::sigaction(sig, &saved_actions[sig], nullptr);
    std::memset(guarded, 0, sizeof guarded);
}

void give_attributes(int fd, const FileInfo& like) {
    if (like.kind == FileKind::missing) {
        ::fchmod(fd, creation_mode());
        return;
    }
    // The owner first: changing it can clear the set-id bits.
    if (::fchown(fd, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0) {
        // Only root may give a file away; anyone else's replacement is theirs.
    }
    ::fchmod(fd, static_cast<mode_t>(like.mode));
}

int open_in_place(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666); }

ReplaceResult replace_file(const char* from, const char* to) {
    if (::rename(from, to) == 0) return ReplaceResult::done;
    // A file mounted over the target (EBUSY), another user's file in a
    // sticky folder (EPERM) and a target on another file system (EXDEV) can
    // still be written by opening them.
    return errno == EBUSY || errno == EPERM || errno == EXDEV ? ReplaceResult::refused : ReplaceResult::failed;
}

void remove_file(const char* path) { ::unlink(path); }

void* allocate_zeroed(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    // First touches of fresh pages are a large part of filling a big model:
    // in 2 MiB pages they are 512 times fewer.  Only a hint; the system may
    // keep small pages.
    if (bytes >= (std::size_t{2} << 20)) ::madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

void release_zeroed(void* block, std::size_t bytes) {
    if (block != nullptr) ::munmap(block, bytes);
}

}  // namespace facetor::io
