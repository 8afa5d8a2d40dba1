// SPDX-License-Identifier: MIT
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#endif

#include "io/platform.hpp"

namespace facetor::io {

namespace {

// Signals that would end the process while a temporary file exists remove
// it first: every signal whose default action terminates the process, that
// can be caught, and whose default action is in force.  The rest (SIGCHLD, SIGWINCH, SIGURG, SIGCONT and the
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

sigset_t cleanup_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig < NSIG; ++sig)
        if (ends_the_process(sig)) sigaddset(&set, sig);
    return set;
}

// The signal guard: the library's one mutable object.  Each temporary file
// that exists has a slot holding its name, so that the handler, which may
// only make async-signal-safe calls, finds every name at hand without
// allocating.  A slot is free, taken (its owner fills or empties it), or
// armed (the handler removes its file).  The handlers are in while at least
// one slot is taken; `lock` makes putting them in and taking them out one
// step at a time, across threads.
enum SlotState : int { slot_free, slot_taken, slot_armed };

struct GuardSlot {
    std::atomic<int> state{slot_free};
    char name[max_path_bytes + 1];
};

struct SignalGuard {
    GuardSlot slots[max_pending_temporaries];
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    int slots_taken = 0;  // under `lock`
    struct sigaction saved[NSIG];
    bool installed[NSIG];
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots' states");

SignalGuard signal_guard;

extern "C" void remove_temporaries_and_die(int sig) {
    for (GuardSlot& slot : signal_guard.slots)
        if (slot.state.load(std::memory_order_acquire) == slot_armed) ::unlink(slot.name);
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered, with the default action, when the handler returns
}

void lock_guard() {
    while (signal_guard.lock.test_and_set(std::memory_order_acquire)) {
    }
}
void unlock_guard() { signal_guard.lock.clear(std::memory_order_release); }

// Puts the handlers in for the first slot taken; called with the cleanup
// signals blocked in this thread.
void install_handlers() {
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_die;
    action.sa_mask = cleanup_set();
    for (int sig = 1; sig < NSIG; ++sig) {
        signal_guard.installed[sig] = false;
        if (!ends_the_process(sig) || ::sigaction(sig, nullptr, &signal_guard.saved[sig]) != 0) continue;
        // Only a signal whose default action is in force would end the
        // process.  One the caller ignores (nohup's SIGHUP, say) or handles
        // itself (a timer's SIGALRM) stays as it is: a write then simply
        // fails, or the caller's handler decides.
        const struct sigaction& saved = signal_guard.saved[sig];
        if ((saved.sa_flags & SA_SIGINFO) != 0 || saved.sa_handler != SIG_DFL) continue;
        // A signal whose handler could not be put in stays as it was, and
        // is not "restored" later either.
        signal_guard.installed[sig] = ::sigaction(sig, &action, nullptr) == 0;
    }
}

void restore_handlers() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (signal_guard.installed[sig]) ::sigaction(sig, &signal_guard.saved[sig], nullptr);
    std::memset(signal_guard.installed, 0, sizeof signal_guard.installed);
}

// A slot taken or a keeper: the handlers are in while there is one.
void keep_handlers() {
    lock_guard();
    if (signal_guard.slots_taken++ == 0) install_handlers();
    unlock_guard();
}

void drop_handlers() {
    lock_guard();
    if (--signal_guard.slots_taken == 0) restore_handlers();
    unlock_guard();
}

// A free slot, taken, with the handlers in; -1 when all are taken.
int take_slot() {
    for (int i = 0; i < max_pending_temporaries; ++i) {
        int expected = slot_free;
        if (!signal_guard.slots[i].state.compare_exchange_strong(expected, slot_taken, std::memory_order_acq_rel))
            continue;
        keep_handlers();
        return i;
    }
    return -1;
}

void free_slot(int slot) {
    signal_guard.slots[slot].state.store(slot_taken, std::memory_order_release);  // disarmed first
    drop_handlers();
    signal_guard.slots[slot].state.store(slot_free, std::memory_order_release);
}

std::size_t folder_length(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;  // keeps the slash
}

// Six characters for a temporary file's name.  Their randomness only avoids
// collisions: the exclusive create is what makes the name ours.
void random_suffix(char* out) {
    constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
#ifdef __linux__
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes))
#endif
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) * 6364136223846793005ull ^
                                 static_cast<unsigned long long>(::getpid()) ^ reinterpret_cast<std::uintptr_t>(out);
        for (unsigned char& b : bytes) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<unsigned char>(mix >> 56);
        }
    }
    for (int i = 0; i < 6; ++i) out[i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
}

// Whether the names in the folder of `path` can be removed: a folder with
// the append-only attribute keeps every name made in it.
bool folder_is_append_only(const char* folder) {
#ifdef __linux__
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel writes an int, though the request is declared for a long
    // (and processor emulators write a long): room for either, read as both.
    union {
        long as_long;
        int as_int;
    } flags{};
    const bool append_only = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                             ((flags.as_int & FS_APPEND_FL) != 0 || (flags.as_long & FS_APPEND_FL) != 0);
    ::close(fd);
    return append_only;
#else
    (void)folder;
    return false;
#endif
}

// The process's umask, read without changing it: changing it even for a
// moment would give a file that another thread creates meanwhile the wrong
// mode.  Linux shows it in /proc; elsewhere it is set and put back.
mode_t current_umask() {
#ifdef __linux__
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        std::size_t got = 0;
        for (ssize_t n; got < sizeof text - 1 && (n = ::read(fd, text + got, sizeof text - 1 - got)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        text[got] = '\0';
        if (const char* line = std::strstr(text, "\nUmask:"))
            return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8));
    }
#endif
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// The permission bits that a file created in `folder` with mode 0666, as
// fopen creates it, is given: where the folder has a default ACL, its owner,
// mask (or group) and other entries limit them and the umask does not
// apply; elsewhere the umask does.  Learnt without creating a file, so that
// the temporary file can be made readable by its owner alone from the start.
std::uint32_t fopen_mode_in(const char* folder) {
    constexpr std::uint32_t asked = 0666;
#ifdef __linux__
    // The kernel's form of an ACL: a version (2), then entries of a tag
    // (16 bits), permissions (16 bits) and an id (32 bits), little-endian.
    unsigned char acl[4 + 8 * 512];
    const ssize_t n = ::getxattr(folder, "system.posix_acl_default", acl, sizeof acl);
    if (n >= 4 && (n - 4) % 8 == 0) {
        const auto u16 = [&](std::size_t at) { return static_cast<unsigned>(acl[at] | acl[at + 1] << 8); };
        int owner = -1, group = -1, mask = -1, other = -1;
        for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(n); at += 8) {
            const unsigned tag = u16(at), perms = u16(at + 2) & 7;
            if (tag == 0x01) owner = static_cast<int>(perms);  // ACL_USER_OBJ
            if (tag == 0x04) group = static_cast<int>(perms);  // ACL_GROUP_OBJ
            if (tag == 0x10) mask = static_cast<int>(perms);   // ACL_MASK
            if (tag == 0x20) other = static_cast<int>(perms);  // ACL_OTHER
        }
        if (owner >= 0 && group >= 0 && other >= 0) {
            const unsigned middle = static_cast<unsigned>(mask >= 0 ? mask : group);
            return asked & (static_cast<unsigned>(owner) << 6 | middle << 3 | static_cast<unsigned>(other));
        }
    }
#else
    (void)folder;
#endif
    return asked & ~static_cast<std::uint32_t>(current_umask());
}

// The folder for temporaries that cannot go beside their target.
std::string_view system_temporary_folder() {
    const char* dir = std::getenv("TMPDIR");  // read only, never set: safe on any thread
    if (dir == nullptr || dir[0] != '/') return "/tmp";
    return dir;
}

}  // namespace

CauseText describe(Cause cause) {
    CauseText out{};
    // The GNU strerror_r returns its text (maybe a static one), the POSIX
    // one fills the buffer: both forms are taken.
    struct Pick {
        static const char* text(const char* gnu, const char*) { return gnu; }
        static const char* text(int posix, const char* buffer) { return posix == 0 ? buffer : "Unknown error"; }
    };
    char buffer[sizeof out.text] = {};
    const char* text = Pick::text(::strerror_r(system_number(cause), buffer, sizeof buffer), buffer);
    std::strncpy(out.text, text, sizeof out.text - 1);
    return out;
}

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

void take_write_signals_as_errors() {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

Cause open_for_reading(const char* path, std::FILE*& file) {
    file = std::fopen(path, "rb");
    return file != nullptr ? no_cause : errno_cause();
}

Cause read_descriptor(int fd, char* data, std::size_t size, std::size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return no_cause;
        }
        if (errno != EINTR) return errno_cause();
    }
}

Cause read_some(std::FILE* file, char* data, std::size_t size, std::size_t& got) {
    errno = 0;
    got = std::fread(data, 1, size, file);
    if (got == 0 && std::ferror(file) != 0) return errno_cause();
    return no_cause;
}

Cause read_at(int fd, char* data, std::size_t size, std::uint64_t offset, std::size_t& got) {
    got = 0;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return system_cause(EOVERFLOW);
    for (;;) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return no_cause;
        }
        if (errno != EINTR) return errno_cause();
    }
}

Cause write_all(int fd, const char* data, std::size_t size) {
    if (fd < 0) return size == 0 ? no_cause : system_cause(EBADF);
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A non-blocking descriptor whose reader is behind: wait for room.
                pollfd room{fd, POLLOUT, 0};
                if (::poll(&room, 1, -1) >= 0 || errno == EINTR) continue;
            }
            return errno_cause();
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return no_cause;
}

Cause reserve_file_space(int fd, std::uint64_t bytes) {
#ifdef __linux__
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || (limit.rlim_cur != RLIM_INFINITY && bytes > limit.rlim_cur))
        return system_cause(EFBIG);
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return system_cause(EFBIG);
    if (::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0) return no_cause;
    const Cause cause = errno_cause();
    // A failure may still have allocated a part (and grown the file): undo it.
    while (::ftruncate(fd, 0) != 0 && errno == EINTR) {
    }
    return cause;
#else
    (void)fd;
    (void)bytes;
    return system_cause(EOPNOTSUPP);  // no quick reservation without fallocate; writes allocate as they go
#endif
}

Cause reserve_space_in_place(int fd, std::uint64_t bytes) {
#ifdef __linux__
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes > limit.rlim_cur)
        return system_cause(EFBIG);
    if (bytes == 0) return no_cause;
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return system_cause(EFBIG);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno_cause();
    // The size stays; blocks past the end are only set aside.
    int r;
    while ((r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes))) != 0 && errno == EINTR) {
    }
    if (r == 0) return no_cause;
    const Cause cause = errno_cause();
    if (cause == system_cause(EOPNOTSUPP) || cause == system_cause(ENOSYS))
        return no_cause;  // nothing to set aside with here
    // What a failure set aside past the end goes again.
    while (::ftruncate(fd, st.st_size) != 0 && errno == EINTR) {
    }
    return cause;
#else
    (void)fd;
    (void)bytes;
    return no_cause;
#endif
}

Cause set_file_size(int fd, std::uint64_t bytes) {
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return system_cause(EFBIG);
    while (::ftruncate(fd, static_cast<off_t>(bytes)) != 0)
        if (errno != EINTR) return errno_cause();
    return no_cause;
}

Cause close_file(int fd) {
    // Linux closes the descriptor even when close reports EINTR: no retry.
    return ::close(fd) == 0 ? no_cause : errno_cause();
}

Cause query_file(const char* path, FileInfo& info) {
    info = FileInfo{};
    struct stat st {};
    if (::stat(path, &st) != 0) {
        if (errno != ENOENT) return errno_cause();
        // ENOENT also stands for a missing folder on the way; that shows
        // when the file is created there.
        info.kind = FileKind::missing;
        return no_cause;
    }
    info.mode = st.st_mode & 07777;
    info.owner = st.st_uid;
    info.group = st.st_gid;
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    if (S_ISREG(st.st_mode)) {
        info.kind = FileKind::regular;
        info.several_names = st.st_nlink > 1;
        info.no_name = st.st_nlink == 0;
    } else if (S_ISDIR(st.st_mode)) {
        info.kind = FileKind::directory;
    } else {
        info.kind = FileKind::device;
    }
    // The effective ids decide, as they do for open; root keeps root's rights.
    info.writable = ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
    return no_cause;
}

Cause resolve_links(const char* path, Path& resolved) {
    if (!resolved.assign(path)) return system_cause(ENAMETOOLONG);
    // The kernel follows at most 40 links in a chain (MAXSYMLINKS).
    constexpr int most_links = 40;
    for (int followed = 0;; ++followed) {
        char content[max_path_bytes + 1];
        const ssize_t n = ::readlink(resolved.c_str(), content, sizeof content);
        if (n < 0) {
            // Not a link (or not there): this is the name.
            if (errno == ELOOP || errno == ENAMETOOLONG) return errno_cause();
            return no_cause;
        }
        // A link text that fills the buffer may have been cut.
        if (static_cast<std::size_t>(n) > max_path_bytes) return system_cause(ENAMETOOLONG);
        if (followed == most_links) return system_cause(ELOOP);
        const std::string_view link(content, static_cast<std::size_t>(n));
        if (link.starts_with('/')) {
            if (!resolved.assign(link)) return system_cause(ENAMETOOLONG);
            continue;
        }
        // Relative to the folder that holds the link.
        const std::size_t folder = folder_length(resolved.view());
        if (folder + link.size() > max_path_bytes) return system_cause(ENAMETOOLONG);
        std::memcpy(resolved.text + folder, link.data(), link.size());
        resolved.length = folder + link.size();
        resolved.text[resolved.length] = '\0';
    }
}

Cause create_temporary(const char* target, TemporaryPlace place, Temporary& made) {
    made = Temporary{};
    constexpr std::string_view pattern = ".facetor-XXXXXX";
    std::string_view folder;
    if (place == TemporaryPlace::beside) {
        const std::string_view name = target;
        folder = name.substr(0, folder_length(name));
    } else {
        folder = system_temporary_folder();
    }
    const bool needs_slash = !folder.empty() && !folder.ends_with('/');
    const std::size_t length = folder.size() + (needs_slash ? 1 : 0) + pattern.size();
    if (length > max_path_bytes) return system_cause(ENAMETOOLONG);
    // What a new file beside the target would be given; the temporary file
    // itself is only its owner's while it is written.
    std::uint32_t new_file_mode = 0600;
    {
        Path folder_name;
        static_cast<void>(
            folder_name.assign(folder.empty() ? std::string_view(".") : folder));  // shorter than `length`
        if (folder_is_append_only(folder_name.c_str())) return system_cause(EPERM);
        if (place == TemporaryPlace::beside) new_file_mode = fopen_mode_in(folder_name.c_str());
    }
    // Signals wait while the file comes into being and its slot is armed,
    // so that no moment exists in which it could be left behind.
    const sigset_t block = cleanup_set();
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &block, &previous);
    const int slot = take_slot();
    Cause cause = system_cause(EAGAIN);
    int fd = -1;
    if (slot >= 0) {
        char* name = signal_guard.slots[slot].name;
        std::memcpy(name, folder.data(), folder.size());
        if (needs_slash) name[folder.size()] = '/';
        std::memcpy(name + length - pattern.size(), pattern.data(), pattern.size());
        name[length] = '\0';
        for (int attempt = 0; attempt < 100; ++attempt) {
            random_suffix(name + length - 6);
            // Armed before it exists: a signal on another thread in between
            // finds nothing to remove, never a file it does not know.
            signal_guard.slots[slot].state.store(slot_armed, std::memory_order_release);
            // Readable by nobody else from its first moment: others may
            // read the output only once it is complete and has its mode.
            fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            cause = fd >= 0 ? no_cause : errno_cause();
            if (fd >= 0) break;
            signal_guard.slots[slot].state.store(slot_taken, std::memory_order_release);
            if (cause != system_cause(EEXIST)) break;
        }
        if (fd >= 0) {
            made.new_file_mode = new_file_mode;
            made.fd = fd;
            made.slot = slot;
            static_cast<void>(made.name.assign(std::string_view(name, length)));  // length was checked above
        } else {
            free_slot(slot);
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return cause;
}

void release_temporary_guard(int slot) {
    if (slot < 0 || slot >= max_pending_temporaries) return;
    free_slot(slot);
}

SignalGuardKeeper::SignalGuardKeeper() {
    // As take_slot: the handlers go in with the cleanup signals blocked.
    const SignalHold hold;
    keep_handlers();
}
SignalGuardKeeper::~SignalGuardKeeper() {
    const SignalHold hold;
    drop_handlers();
}

SignalHold::SignalHold() {
    static_assert(sizeof(sigset_t) <= sizeof previous_, "room for the signal mask");
    const sigset_t block = cleanup_set();
    ::pthread_sigmask(SIG_BLOCK, &block, reinterpret_cast<sigset_t*>(previous_));
}

SignalHold::~SignalHold() { ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(previous_), nullptr); }

void give_attributes(int fd, const FileInfo& like, std::uint32_t new_file_mode) {
    if (like.kind == FileKind::missing) {
        ::fchmod(fd, static_cast<mode_t>(new_file_mode));
        return;
    }
    // The owner first: changing it can clear the set-id bits.
    if (::fchown(fd, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0) {
        // Only root may give a file away; anyone else's replacement is theirs.
    }
    ::fchmod(fd, static_cast<mode_t>(like.mode));
}

Cause open_in_place(const char* path, bool truncate, int& fd) {
    fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666);
    return fd >= 0 ? no_cause : errno_cause();
}

int duplicate_descriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

Cause replace_file(const char* from, const char* to) { return ::rename(from, to) == 0 ? no_cause : errno_cause(); }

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

bool clear_block(void* block, std::size_t bytes) {
    if (block == nullptr) return false;
    auto* start = static_cast<char*>(block);
    auto give_back = [&](std::size_t from, std::size_t to) {
        // Pages given back (swapped ones too) read as fresh zero pages.
        return from >= to || ::madvise(start + from, to - from, MADV_DONTNEED) == 0;
    };
#ifdef __linux__
    // Which pages of the block's first 64 MiB were touched.  The window
    // bounds the cost whatever the block's size; past it, pages go back.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::size_t window_pages = 16384;
    const std::size_t pages = std::min((bytes + page - 1) / page, window_pages);
    const std::size_t window = std::min(bytes, pages * page);
    // Read eight entries at a time; only bit 0 of each counts.
    alignas(8) unsigned char resident[window_pages + 8];
    if (::mincore(block, window, resident) != 0) return give_back(0, bytes);
    std::memset(resident + pages, 0, 8);
    constexpr std::uint64_t low_bits = 0x0101010101010101u;
    auto word = [&](std::size_t i) {
        std::uint64_t w;
        std::memcpy(&w, resident + i, sizeof w);
        return w & low_bits;
    };
    std::size_t touched = 0;
    // The eight 0-or-1 bytes of a word summed into its top byte.
    for (std::size_t i = 0; i < pages; i += 8) touched += static_cast<std::size_t>((word(i) * low_bits) >> 56);
    // A few small pages: zeroed where they are, the stretches between them
    // (which may hold swapped pages) given back.
    constexpr std::size_t few = 64;
    if (touched <= few) {
        std::size_t gap = 0;
        for (std::size_t i = 0; i < pages; ++i) {
            if (i % 8 == 0 && word(i) == 0) {
                i += 7;
                continue;
            }
            if ((resident[i] & 1u) == 0) continue;
            const std::size_t at = i * page;
            if (!give_back(gap, at)) return false;
            std::memset(start + at, 0, std::min(page, bytes - at));
            gap = at + page;
        }
        return give_back(std::min(gap, bytes), bytes);
    }
#ifdef MADV_NOHUGEPAGE
    // Touched here and there (or a few large pages): small pages from now on.
    if (2 * touched < pages) ::madvise(block, bytes, MADV_NOHUGEPAGE);
#endif
#endif
    return give_back(0, bytes);
}

}  // namespace facetor::io
