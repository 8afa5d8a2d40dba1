// SPDX-License-Identifier: MIT
// The platform seam against failures of the system's own calls, which no
// file system produces on demand: an interrupted ftruncate, a failed
// sigaction, a failed close.  This test program defines close, ftruncate
// and sigaction itself; the library, linked statically into it, calls these
// definitions, which pass every call on to the C library's but the one that
// a test arms to fail.  Built only where the C library is linked
// dynamically (not in the static cross builds).
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(PlatformCalls, PosixOnly) { GTEST_SKIP() << "not on Windows: the calls are replaced by their POSIX names"; }
#else

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver/conversion_run.hpp"
#include "io/output_file.hpp"
#include "test_support.hpp"

namespace {

// What the next calls do; each armed failure happens once.
std::atomic<int> interrupt_ftruncate{0};  // so many ftruncate calls fail with EINTR
std::atomic<int> ftruncate_calls{0};
std::atomic<int> unreadable_action{0};    // reading this signal's action fails
std::atomic<int> unsettable_action{0};    // setting this signal's action fails
std::atomic<bool> fail_temporary_close{false};  // closing a .facetor- file reports EIO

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
        ASSERT_TRUE(file.open((dir / "o.smf").c_str()));
        file.expect(1 << 20);
        file.sink().write("new content");
        ftruncate_calls = 0;
        interrupt_ftruncate = 1;
        EXPECT_TRUE(file.commit()) << two_names << ": " << std::strerror(file.cause());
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
        if (!file.open((dir / "o.smf").c_str())) ::_exit(10);
        unreadable_action = 0;
        unsettable_action = 0;
        const bool guarded = handler_of(SIGINT) != SIG_DFL && handler_of(SIGPROF) != SIG_DFL;
        const bool left_during = handler_of(SIGTERM) == SIG_DFL && handler_of(SIGHUP) == SIG_DFL &&
                                 handler_of(SIGUSR1) == mine;
        file.discard();
        const bool restored = handler_of(SIGINT) == SIG_DFL && handler_of(SIGPROF) == SIG_DFL;
        const bool left_after = handler_of(SIGTERM) == SIG_DFL && handler_of(SIGHUP) == SIG_DFL &&
                                handler_of(SIGUSR1) == mine;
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

}  // namespace
#endif
