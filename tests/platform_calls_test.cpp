// SPDX-License-Identifier: MIT
// The platform seam against failures of the system's own calls, which no
// file system produces on demand: an interrupted ftruncate, a failed
// sigaction, a failed close.  This test program defines close, ftruncate
// and sigaction itself; the library, linked statically into it, calls these
// definitions, which pass every call on to the C library's but the one that
// a test arms to fail.  It defines open too, to see the mode that each
// temporary file is created with.  Built only where the C library is linked
// dynamically (not in the static cross builds).
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(PlatformCalls, PosixOnly) { GTEST_SKIP() << "not on Windows: the calls are replaced by their POSIX names"; }
#else

#include <atomic>
#include <cstdarg>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include "driver/conversion_run.hpp"
#include "io/output_file.hpp"
#include "io/platform.hpp"

#ifdef __linux__
#include <linux/fs.h>
#endif
#include "test_support.hpp"

namespace {

// What the next calls do; each armed failure happens once.
std::atomic<int> interrupt_ftruncate{0};  // so many ftruncate calls fail with EINTR
std::atomic<int> ftruncate_calls{0};
std::atomic<int> unreadable_action{0};          // reading this signal's action fails
std::atomic<int> unsettable_action{0};          // setting this signal's action fails
std::atomic<bool> fail_temporary_close{false};  // closing a .facetor- file reports EIO
std::atomic<int> append_only_folder{-1};        // FS_IOC_GETFLAGS on this descriptor's folder says append-only
std::atomic<bool> partial_fallocate{false};     // fallocate grows the file by half, then reports ENOSPC
// While armed, mincore reports the pages of `fake_resident` (one byte a
// page) and madvise keeps what it is asked, then does it.
std::atomic<bool> fake_mincore{false};
std::vector<unsigned char> fake_resident;
struct Advice {
    char* at;
    std::size_t bytes;
    int advice;
};
std::vector<Advice> advices;
std::atomic<bool> record_advice{false};
// The mode argument of the latest open that created a .facetor- file, and
// the permission bits the file had right after it (-1 while none was made).
std::atomic<int> temporary_create_mode{-1};
std::atomic<int> temporary_created_bits{-1};

template <class F>
F next(const char* name) {
    const auto real = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
    if (real == nullptr) std::abort();  // a static link: these tests need the C library's own
    return real;
}

bool names_a_temporary(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    return std::strstr(target, "/.facetor-") != nullptr;
}

}  // namespace

extern "C" int ftruncate(int fd, off_t length) {
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    ++ftruncate_calls;
    if (interrupt_ftruncate > 0) {
        --interrupt_ftruncate;
        errno = EINTR;
        return -1;
    }
    return real(fd, length);
}

extern "C" int sigaction(int sig, const struct sigaction* act, struct sigaction* old) noexcept {
    static const auto real = next<int (*)(int, const struct sigaction*, struct sigaction*)>("sigaction");
    if ((act == nullptr && sig == unreadable_action) || (act != nullptr && sig == unsettable_action)) {
        errno = EINVAL;
        return -1;
    }
    return real(sig, act, old);
}

#ifdef __linux__
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    static const auto real = next<int (*)(int, unsigned long, void*)>("ioctl");
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    const int r = real(fd, request, arg);
    if (request == FS_IOC_GETFLAGS && append_only_folder >= 0) {
        struct stat mine {
        }, armed{};
        if (::fstat(fd, &mine) == 0 && ::fstat(append_only_folder, &armed) == 0 && mine.st_ino == armed.st_ino &&
            mine.st_dev == armed.st_dev) {
            const int flags = FS_APPEND_FL;
            std::memcpy(arg, &flags, sizeof flags);
            return 0;
        }
    }
    return r;
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
    static const auto real = next<int (*)(int, int, off_t, off_t)>("fallocate");
    if (!partial_fallocate) return real(fd, mode, offset, length);
    partial_fallocate = false;
    real(fd, mode, offset, length / 2);
    errno = ENOSPC;
    return -1;
}

extern "C" int mincore(void* addr, size_t length, unsigned char* vec) noexcept {
    static const auto real = next<int (*)(void*, size_t, unsigned char*)>("mincore");
    if (!fake_mincore) return real(addr, length, vec);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t pages = (length + page - 1) / page;
    for (std::size_t i = 0; i < pages; ++i) vec[i] = i < fake_resident.size() ? fake_resident[i] : 0;
    return 0;
}

extern "C" int madvise(void* addr, size_t length, int advice) noexcept {
    static const auto real = next<int (*)(void*, size_t, int)>("madvise");
    if (record_advice) advices.push_back({static_cast<char*>(addr), length, advice});
    return real(addr, length, advice);
}
#endif

extern "C" int open(const char* path, int flags, ...) {
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const int fd = real(path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) != 0 && std::strstr(path, "/.facetor-") != nullptr) {
        struct stat st {};
        ::fstat(fd, &st);
        temporary_create_mode = static_cast<int>(mode);
        temporary_created_bits = static_cast<int>(st.st_mode & 07777);
    }
    return fd;
}

extern "C" int close(int fd) {
    static const auto real = next<int (*)(int)>("close");
    const bool fail = fail_temporary_close && names_a_temporary(fd);
    const int r = real(fd);
    if (fail) {
        fail_temporary_close = false;
        errno = EIO;
        return -1;
    }
    return r;
}

namespace {

using namespace facetor;
using namespace facetor::testing;

// ftruncate interrupted by a signal is tried again: the file announced
// larger than written gets its exact size, and a copy into a file with two
// names cuts the old content past the new end.
TEST(PlatformCalls, InterruptedFtruncateIsTriedAgain) {
    for (const bool two_names : {false, true}) {
        TempDir dir;
        write_file(dir / "o.smf", std::string(50000, 'o'));
        if (two_names) fs::create_hard_link(dir.path() / "o.smf", dir.path() / "p.smf");
        io::OutputFile file;
        ASSERT_EQ(file.open((dir / "o.smf").c_str()), io::no_cause);
        file.expect(1 << 20);
        file.sink().write("new content");
        ftruncate_calls = 0;
        interrupt_ftruncate = 1;
        EXPECT_EQ(file.commit(), io::no_cause) << two_names;
        EXPECT_EQ(interrupt_ftruncate, 0) << "no ftruncate was made";
        EXPECT_GE(ftruncate_calls, 2);
        interrupt_ftruncate = 0;
        EXPECT_EQ(read_file(dir / "o.smf"), "new content") << two_names;
    }
}

// The guard's handlers go in for every signal whose default action would
// end the process; one whose action cannot be read or set is left as it
// was, and the others are guarded all the same.  A signal the caller
// handles itself (a timer's SIGALRM) keeps its handler.  Run in a child:
// it changes the actions.
TEST(PlatformCalls, FailedSigactionLeavesThatSignalAsItWas) {
    TempDir dir;
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto handler_of = [](int sig) {
            struct sigaction current {};
            ::sigaction(sig, nullptr, &current);
            return current.sa_handler;
        };
        auto mine = [](int) {};
        ::signal(SIGUSR1, mine);
        for (int sig : {SIGHUP, SIGINT, SIGTERM}) ::signal(sig, SIG_DFL);
        unreadable_action = SIGTERM;
        unsettable_action = SIGHUP;
        io::OutputFile file;
        if (file.open((dir / "o.smf").c_str()) != io::no_cause) ::_exit(10);
        unreadable_action = 0;
        unsettable_action = 0;
        const bool guarded = handler_of(SIGINT) != SIG_DFL && handler_of(SIGPROF) != SIG_DFL;
        const bool left_during =
            handler_of(SIGTERM) == SIG_DFL && handler_of(SIGHUP) == SIG_DFL && handler_of(SIGUSR1) == mine;
        file.discard();
        const bool restored = handler_of(SIGINT) == SIG_DFL && handler_of(SIGPROF) == SIG_DFL;
        const bool left_after =
            handler_of(SIGTERM) == SIG_DFL && handler_of(SIGHUP) == SIG_DFL && handler_of(SIGUSR1) == mine;
        ::_exit(!guarded ? 11 : !left_during ? 12 : !restored ? 13 : !left_after ? 14 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "11: a signal after the failed ones unguarded, 12: a failed signal or the "
                                         "caller's handler changed, 13: not restored, 14: changed when the guard went";
    EXPECT_TRUE(dir.entries().empty());
}

// A close of the finished temporary file that reports an error (a delayed
// write error) is a failed write of the whole run: the program's message,
// status -1, the old output kept, no temporary left.
TEST(PlatformCalls, FailedCloseOfTheOutputFailsTheRun) {
    TempDir dir;
    write_file(dir / "in.ase", read_file(std::string(FACETOR_FIXTURES) + "/triangle.ase"));
    write_file(dir / "out.smf", "precious");
    const std::string in = dir / "in.ase", out = dir / "out.smf";
    const char* argv[] = {"facetor", in.c_str(), out.c_str(), nullptr};
    CapturedLog log;
    fail_temporary_close = true;
    const int status = driver::run_conversion(3, argv, *std::make_unique<Conversion>(), log.sink());
    const bool fired = !fail_temporary_close;
    fail_temporary_close = false;
    EXPECT_TRUE(fired) << "no temporary file was closed";
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(log.text().ends_with("ASE Read Complete.\n** Could not write " + out + " **\n")) << log.text();
    EXPECT_EQ(read_file(dir / "out.smf"), "precious");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.ase", "out.smf"}));
}

// Bytes written to a valid descriptor arrive, whole; none to no descriptor
// is no error, some is EBADF.
TEST(PlatformCalls, WriteAllWritesEveryByte) {
    TempDir dir;
    const std::string path = dir / "o.smf";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string text(100000, 'w');
    EXPECT_EQ(io::write_all(fd, text.data(), text.size()), io::no_cause);
    EXPECT_EQ(io::write_all(fd, "", 0), io::no_cause);
    ::close(fd);
    EXPECT_EQ(read_file(path), text);
    EXPECT_EQ(io::write_all(-1, "", 0), io::no_cause);
    EXPECT_EQ(io::write_all(-1, "x", 1), io::system_cause(EBADF));
}

// Descriptor 0 is a descriptor like any other: a process that closed its
// standard input gets it for the file it opens, and whatever errno held
// before says nothing about the open.
TEST(PlatformCalls, FileOpenedInPlaceMayGetDescriptorZero) {
    TempDir dir;
    const int saved = ::dup(0);
    ASSERT_GE(saved, 0);
    ::close(0);
    errno = ENOENT;
    int fd = -1;
    const io::Cause cause = io::open_in_place((dir / "o.smf").c_str(), true, fd);
    const int got = fd;
    if (fd >= 0) {
        (void)io::write_all(fd, "zero", 4);
        ::close(fd);
    }
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_EQ(cause, io::no_cause);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(read_file(dir / "o.smf"), "zero");
}

#ifdef __linux__
// A folder's file's access ACL in the kernel's form; empty when it has none.
std::string access_acl(const std::string& path) {
    char bytes[4096];
    const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
    return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : std::string();
}

// The temporary file is its owner's alone from the moment it exists, and
// the output still gets what fopen would have given it: the umask's bits, or
// a folder's default ACL's (which the umask does not touch).
TEST(PlatformCalls, TemporaryIsTheOwnersAloneAndTheOutputGetsTheModeOfFopen) {
    struct Row {
        mode_t umask;
        const char* default_acl;  // for setfacl -d -m, or null
    };
    const Row rows[] = {
        {022, nullptr},
        {027, nullptr},
        {077, nullptr},
        {0, nullptr},
        {022, "u::rw,g::r,o::-,m::rw,u:nobody:rw"},  // a named user, a mask wider than the group
        {027, "u::rw,g::rw,o::r"},                   // no mask; other may read though the umask says not
        {0, "u::r,g::-,o::-"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        char octal[8];
        std::snprintf(octal, sizeof octal, "%03o", static_cast<unsigned>(row.umask));
        const std::string where =
            std::string("umask ") + octal + (row.default_acl ? std::string(", ACL ") + row.default_acl : "");
        if (row.default_acl != nullptr) {
            const std::string command =
                std::string("setfacl -d -m ") + row.default_acl + " '" + dir.path().string() + "' 2>/dev/null";
            if (std::system(command.c_str()) != 0) {
                ADD_FAILURE() << "setfacl failed (tools/install-deps installs acl; a file system without ACLs?): "
                              << where;
                continue;
            }
        }
        const mode_t saved = ::umask(row.umask);
        temporary_create_mode = -1;
        temporary_created_bits = -1;
        io::OutputFile file;
        const io::Cause opened = file.open((dir / "o.smf").c_str());
        file.sink().write("content\n");
        const io::Cause committed = opened == io::no_cause ? file.commit() : opened;
        std::FILE* reference = std::fopen((dir / "reference").c_str(), "w");
        ::umask(saved);
        ASSERT_NE(reference, nullptr);
        std::fclose(reference);
        ASSERT_EQ(committed, io::no_cause) << where;
        EXPECT_EQ(temporary_create_mode, 0600) << where;
        EXPECT_EQ(temporary_created_bits.load() & 077, 0) << where << ": others could read it at first";
        struct stat out {
        }, ref{};
        ASSERT_EQ(::stat((dir / "o.smf").c_str(), &out), 0);
        ASSERT_EQ(::stat((dir / "reference").c_str(), &ref), 0);
        EXPECT_EQ(out.st_mode & 07777, ref.st_mode & 07777) << where;
        EXPECT_EQ(access_acl(dir / "o.smf"), access_acl(dir / "reference")) << where;
        if (row.default_acl != nullptr) {  // the ACL, not the umask, gave the mode
            EXPECT_NE(ref.st_mode & 07777, 0666 & ~row.umask) << where;
        }
    }
}

// A failed reservation that grew the file (a part allocated before the
// disk filled) cuts it back to nothing, also when the cut is interrupted.
TEST(PlatformCalls, FailedReservationIsUndoneThoughTheCutIsInterrupted) {
    for (const int interrupts : {0, 1, 3}) {
        TempDir dir;
        const std::string path = dir / "o.smf";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        partial_fallocate = true;
        interrupt_ftruncate = interrupts;
        const io::Cause cause = io::reserve_file_space(fd, 1 << 20);
        const bool fired = !partial_fallocate;
        partial_fallocate = false;
        const int left = interrupt_ftruncate.exchange(0);
        struct stat st {};
        ::fstat(fd, &st);
        ::close(fd);
        ASSERT_TRUE(fired) << "no fallocate was made";
        EXPECT_EQ(cause, io::system_cause(ENOSPC)) << interrupts;
        EXPECT_EQ(left, 0) << interrupts;
        EXPECT_EQ(st.st_size, 0) << interrupts << " interrupted cuts";
    }
}

// The temporary file goes beside its target unless the folder keeps every
// name (append-only): then to the system's temporary folder.  A temporary
// name exactly as long as the longest path still goes beside.
TEST(PlatformCalls, TemporaryGoesBesideUnlessTheFolderIsAppendOnly) {
    TempDir temporaries, dir;  // made before TMPDIR points elsewhere
    std::string deep = dir.path().string();
    constexpr std::string_view pattern = "/.facetor-XXXXXX";
    while (deep.size() < io::max_path_bytes - pattern.size()) {
        const std::size_t room = io::max_path_bytes - pattern.size() - deep.size();
        deep += '/';
        deep.append(room > 200 ? 200 : room - 1, 'd');
        fs::create_directory(deep);
    }
    ASSERT_EQ(deep.size() + pattern.size(), io::max_path_bytes);
    ::setenv("TMPDIR", temporaries.path().c_str(), 1);
    struct Row {
        std::string folder;
        bool append_only;
        bool beside;
    };
    const Row rows[] = {
        {dir.path().string(), false, true},
        {dir.path().string(), true, false},
        {deep, false, true},  // the name fills the longest path
    };
    for (const Row& row : rows) {
        const int folder_fd = ::open(row.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder_fd, 0);
        if (row.append_only) append_only_folder = folder_fd;
        const std::string target = row.folder + "/o.smf";
        io::Temporary made;
        const io::Cause beside = io::create_temporary(target.c_str(), io::TemporaryPlace::beside, made);
        append_only_folder = -1;
        ::close(folder_fd);
        const std::string name(made.name.view());
        if (made.fd >= 0) {
            ::close(made.fd);
            ::unlink(made.name.c_str());
            io::release_temporary_guard(made.slot);
        }
        if (row.beside) {
            EXPECT_EQ(beside, io::no_cause) << row.folder.size();
            EXPECT_EQ(name.substr(0, row.folder.size() + pattern.size() - 6), row.folder + "/.facetor-");
        } else {
            EXPECT_EQ(beside, io::system_cause(EPERM)) << row.folder.size();
            EXPECT_TRUE(name.empty()) << name;
        }
    }
    ::unsetenv("TMPDIR");
    EXPECT_TRUE(fs::is_empty(temporaries.path()));
}

// Clearing a block: a few touched pages are zeroed where they are and the
// rest given back; many touched pages all go back, and a block touched in
// fewer than half its pages also gets the hint for small pages.  The pages
// touched are what mincore says (here: said for it).
TEST(PlatformCalls, ClearBlockZeroesFewPagesInPlaceAndGivesBackTheRest) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::size_t pages = 256;
    struct Row {
        std::size_t touched;  // every other page from the first, so many
        bool in_place;
        bool small_pages;
    };
    const Row rows[] = {
        {2, true, false}, {64, true, false}, {65, false, true}, {127, false, true}, {128, false, false}};
    for (const Row& row : rows) {
        const std::size_t bytes = pages * page - 100;  // the last page partly in the block
        auto* block = static_cast<char*>(io::allocate_zeroed(bytes));
        ASSERT_NE(block, nullptr);
        fake_resident.assign(pages, 0);
        for (std::size_t i = 0; i < row.touched; ++i) {
            const std::size_t at = 2 * i * page;
            std::memset(block + at, 'x', std::min(page, bytes - at));
            fake_resident[2 * i] = 1;
        }
        advices.clear();
        advices.reserve(1000);
        fake_mincore = true;
        record_advice = true;
        const bool cleared = io::clear_block(block, bytes);
        record_advice = false;
        fake_mincore = false;
        EXPECT_TRUE(cleared) << row.touched;
        std::size_t nonzero = 0;
        for (std::size_t i = 0; i < bytes; ++i) nonzero += block[i] != 0;
        EXPECT_EQ(nonzero, 0u) << row.touched;
        // Per page: given back or not; the advice for small pages seen.
        std::vector<bool> given_back(pages, false);
        bool small_pages = false;
        for (const Advice& a : advices) {
            if (a.advice == MADV_NOHUGEPAGE) small_pages = true;
            if (a.advice != MADV_DONTNEED) continue;
            for (std::size_t i = 0; i < pages; ++i)
                if (block + i * page >= a.at && block + i * page < a.at + a.bytes) given_back[i] = true;
        }
        for (std::size_t i = 0; i < pages; ++i) {
            const bool touched = fake_resident[i] != 0;
            EXPECT_EQ(given_back[i], !(row.in_place && touched)) << row.touched << " touched, page " << i;
        }
        EXPECT_EQ(small_pages, row.small_pages) << row.touched;
        io::release_zeroed(block, bytes);
    }
}
#endif

}  // namespace
#endif
