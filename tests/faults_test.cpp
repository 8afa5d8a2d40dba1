// SPDX-License-Identifier: MIT
// Faults around the program: permissions, signals during the write and the
// copy, too little memory, a console that cannot be written, a file size
// limit, links to open files, huge counts.  The promise: a documented message and status, no temporary file
// left, and an existing output file never damaged.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(Faults, PosixOnly) {
    GTEST_SKIP() << "not on Windows: these tests need fork, setuid, resource limits and POSIX signals";
}
#else

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.hpp"

namespace {

using namespace facetor::testing;

const std::string fixtures = FACETOR_FIXTURES;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
// Why this build cannot test address-space limits, or null when it can.
const char* no_address_space_limits() {
    if (address_sanitizer)
        return "AddressSanitizer reserves terabytes of address space, so no address-space limit can be set";
    if (emulated) return "under a processor emulator an address-space limit applies to the emulator's own memory";
    return nullptr;
}

// A folder that the unprivileged user can enter, holding a readable input.
struct SharedFolder {
    TempDir dir;
    SharedFolder() {
        ::chmod(dir.path().c_str(), 0755);
        write_file(dir / "in.ase", read_file(fixtures + "/triangle.ase"));
        ::chmod((dir / "in.ase").c_str(), 0644);
    }
};

RunOptions as_other_user(const fs::path& cwd) {
    RunOptions options;
    options.cwd = cwd;
    if (running_as_root()) options.user = 65534;  // root ignores permission bits, and CI runs as root
    return options;
}

// The other user must be able to reach the built program: a build under a
// folder only root may enter (/root, say) cannot be run as anyone else.
#define SKIP_UNLESS_OTHER_USER_CAN_RUN_THE_PROGRAM(cwd)                   \
    if (run_facetor_with(as_other_user(cwd), {}).status != 0)             \
    GTEST_SKIP() << "the unprivileged user cannot run " << FACETOR_BINARY \
                 << " (a folder on its way is not searchable for that user)"

// What permissions allow, as an unprivileged user: an output file that user
// may write, in a folder that user may not write, is converted through a
// temporary file in the system's temporary folder and copied in; a new file
// there, a write-protected file and an unreadable input fail with their
// messages and leave everything as it was.
TEST(Faults, PermissionsDecideWhatAnUnprivilegedUserMayWrite) {
    struct Case {
        const char* what;
        const char* output;
        bool existing_output;  // in the folder, mode 0666
        mode_t output_mode;
        mode_t folder_mode;    // of ro/
        mode_t input_mode;
        int status;
        const char* log_end;   // "" for the success line
    };
    const Case cases[] = {
        {"a writable file in a read-only folder", "ro/out.smf", true, 0666, 0555, 0644, 0, ""},
        {"a new file in a read-only folder", "ro/new.smf", false, 0, 0555, 0644, 255,
         "ASE Read Complete.\n** Could not write ro/new.smf **\n"},
        {"a write-protected file", "ro/out.smf", true, 0444, 0777, 0644, 255,
         "ASE Read Complete.\n** Could not write ro/out.smf **\n"},
        {"an unreadable input", "ro/out.smf", true, 0666, 0777, 0, 255,
         " | ASE to SMF mesh converter\n** Could not read in.ase **\n"},
    };
    for (const auto& c : cases) {
        SharedFolder f;
        SKIP_UNLESS_OTHER_USER_CAN_RUN_THE_PROGRAM(f.dir.path());
        const fs::path temporaries = f.dir.path() / "tmp";
        fs::create_directory(temporaries);
        ::chmod(temporaries.c_str(), 0777);
        fs::create_directory(f.dir.path() / "ro");
        if (c.existing_output) {
            write_file(f.dir / "ro/out.smf", "keep");
            ::chmod((f.dir / "ro/out.smf").c_str(), c.output_mode);
        }
        ::chmod((f.dir / "ro").c_str(), c.folder_mode);
        ::chmod((f.dir / "in.ase").c_str(), c.input_mode);
        const auto before = fs::exists(f.dir / "ro/out.smf") ? std::vector<std::string>{"out.smf"}
                                                             : std::vector<std::string>{};
        RunOptions options = as_other_user(f.dir.path());
        options.temporary_folder = temporaries.string();
        const ProgramRun run = run_facetor_with(options, {"in.ase", c.output});
        ASSERT_NE(run.status, 126) << "could not drop privileges";
        EXPECT_EQ(run.status, c.status) << c.what;
        if (c.status == 0) {
            EXPECT_TRUE(run.output.ends_with(std::string("in.ase successfully converted to ") + c.output + "\n"))
                << c.what << run.output;
            EXPECT_EQ(read_file(f.dir / c.output), read_file(fixtures + "/triangle.smf")) << c.what;
        } else {
            EXPECT_TRUE(run.output.ends_with(c.log_end)) << c.what << ": " << run.output;
            if (c.existing_output) {
                EXPECT_EQ(read_file(f.dir / "ro/out.smf"), "keep") << c.what;
            }
        }
        std::vector<std::string> in_folder;
        for (const auto& e : fs::directory_iterator(f.dir.path() / "ro")) in_folder.push_back(e.path().filename());
        EXPECT_EQ(in_folder, before) << c.what;
        EXPECT_TRUE(fs::is_empty(temporaries)) << c.what << ": a temporary file was left in the temporary folder";
        ::chmod((f.dir / "ro").c_str(), 0755);
    }
}

// A log that cannot be written is a failed run, though the SMF (complete
// and correct) stays; and with standard output closed, no log byte may land
// in a file that the program opened in its place.  A reader that quits is
// such a log too: the run goes on, writes its SMF, and fails at its end
// instead of ending by SIGPIPE.
TEST(Faults, ConsoleThatCannotBeWrittenFailsTheRun) {
    struct Case {
        const char* what;
        RunOptions::Output output;
        bool close_input;
    };
    const Case cases[] = {
        {"standard output closed", RunOptions::Output::closed, false},
        {"standard input and output closed", RunOptions::Output::closed, true},
        {"standard output on a full device", RunOptions::Output::full, false},
        {"standard output a pipe whose reader quit", RunOptions::Output::pipe_closed, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "in.ase", read_file(fixtures + "/triangle.ase"));
        RunOptions options;
        options.cwd = dir.path();
        options.standard_output = c.output;
        options.close_standard_input = c.close_input;
        const ProgramRun run = run_facetor_with(options, {"in.ase", "out.smf"});
        EXPECT_EQ(run.signal, 0) << c.what;
        EXPECT_EQ(run.status, 255) << c.what;
        EXPECT_EQ(run.errors, "") << c.what;
        EXPECT_EQ(read_file(dir / "out.smf"), read_file(fixtures + "/triangle.smf")) << c.what;
        EXPECT_EQ(read_file(dir / "in.ase"), read_file(fixtures + "/triangle.ase")) << c.what;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.ase", "out.smf"})) << c.what;
    }
}

// A standard output that is non-blocking, with a reader that starts late:
// the program waits for room instead of taking EAGAIN for a failed log.
TEST(Faults, NonBlockingStandardOutputIsWaitedFor) {
    TempDir dir;
    // A log of several hundred KiB: a line per vertex.
    std::string mesh = "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 20000\n*MESH_VERTEX_LIST {\n";
    for (int i = 0; i < 20000; ++i) mesh += "*MESH_VERTEX " + std::to_string(i) + "\t1.0\t2.0\t3.0\n";
    mesh += "}\n}\n}\n";
    write_file(dir / "in.ase", mesh);
    RunOptions options;
    options.cwd = dir.path();
    options.standard_output = RunOptions::Output::pipe;
    options.non_blocking_output = true;
    options.reader_delay_ms = 300;
    const ProgramRun run = run_facetor_with(options, {"in.ase", "out.smf"});
    EXPECT_EQ(run.status, 0);
    ASSERT_GT(run.output.size(), std::size_t{1} << 19);
    EXPECT_TRUE(run.output.ends_with("in.ase successfully converted to out.smf\n"));
}

// An SMF that passes the file size limit is a failed write: the program's
// message, status -1, the old file kept, no temporary left; not SIGXFSZ.
TEST(Faults, OutputPastTheFileSizeLimitIsAFailureToWrite) {
    TempDir dir;
    // 20000 vertices of zeros: about 530 KB of SMF, and a log of a few lines.
    write_file(dir / "in.ase", "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 20000\n}\n}\n");
    write_file(dir / "o.smf", "precious");
    RunOptions options;
    options.cwd = dir.path();
    options.file_size = 65536;
    const ProgramRun run = run_facetor_with(options, {"in.ase", "o.smf"});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(run.output.ends_with("ASE Read Complete.\n** Could not write o.smf **\n")) << run.output;
    EXPECT_EQ(read_file(dir / "o.smf"), "precious");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.ase", "o.smf"}));
}

// The system's links to open files name what they open: a pipe behind
// standard output is written in place (the SMF goes down the pipe, ahead of
// the log), and a deleted file still open is written into, without a new
// file named after the link's text.
TEST(Faults, LinksToOpenFilesAreWrittenAsWhatTheyOpen) {
    for (const char* output : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
        if (!fs::exists(output)) continue;
        TempDir dir;
        write_file(dir / "in.ase", read_file(fixtures + "/triangle.ase"));
        RunOptions options;
        options.cwd = dir.path();
        options.standard_output = RunOptions::Output::pipe;
        const ProgramRun run = run_facetor_with(options, {"in.ase", output});
        EXPECT_EQ(run.status, 0) << output << ": " << run.output;
        EXPECT_TRUE(run.output.starts_with(read_file(fixtures + "/triangle.smf"))) << output;
        EXPECT_TRUE(run.output.ends_with(std::string("in.ase successfully converted to ") + output + "\n"))
            << output;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.ase"}) << output;
    }
    TempDir dir;
    write_file(dir / "in.ase", read_file(fixtures + "/triangle.ase"));
    const int fd = ::open((dir / "d.smf").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);  // inherited by the program
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "old content, longer than nothing", 32), 32);
    fs::remove(dir / "d.smf");
    const std::string output = "/proc/self/fd/" + std::to_string(fd);
    const ProgramRun run = run_facetor({"in.ase", output}, dir.path());
    std::string written(1 << 16, '\0');
    const ssize_t n = ::pread(fd, written.data(), written.size(), 0);
    ::close(fd);
    ASSERT_GE(n, 0);
    written.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(written, read_file(fixtures + "/triangle.smf"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.ase"});
}

bool temporary_in(const TempDir& dir) {
    for (const auto& name : dir.entries())
        if (name.starts_with(".facetor-")) return true;
    return false;
}

// A mesh of zeros announced by its count alone: about 130 MB to write.
const char* const big_zero_mesh = "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 5000000\n}\n}\n";

// Starts the program on in.ase and out.smf in `dir` and stops it once
// `ready` holds; false (the program left to finish) when it ended first.
bool stop_when(const TempDir& dir, pid_t& pid, const std::function<bool()>& ready) {
    RunOptions options;
    options.cwd = dir.path();
    options.standard_output = RunOptions::Output::discarded;
    pid = start_facetor_with(options, {"in.ase", "out.smf"}, "", "/dev/null");
    for (int i = 0; i < 200000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(50));
    ::kill(pid, SIGSTOP);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, WUNTRACED);
    if (WIFSTOPPED(wstatus) && ready()) return true;
    if (WIFSTOPPED(wstatus)) {
        ::kill(pid, SIGCONT);  // stopped after the moment: let it finish
        ::waitpid(pid, &wstatus, 0);
    }
    return false;
}

// Every signal that ends the process by default and can be caught removes
// the temporary file and keeps the old output; SIGPIPE and SIGXFSZ, which
// the program takes as failed writes, do not end it.  The program is
// stopped once its temporary file exists, the signal is queued, and it
// resumes: so the signal lands in the middle of the write, not by luck of
// timing.  SIGKILL cannot be caught; it leaves what the documentation says.
// A signal that never lands skips, by name, alone.
class SignalDuringTheWrite : public ::testing::TestWithParam<int> {};

TEST_P(SignalDuringTheWrite, RemovesTheTemporaryFileAndKeepsTheOldOutput) {
    const int sig = GetParam();
    if (sig == SIGSEGV && sanitized)
        GTEST_SKIP() << "SIGSEGV: the sanitizer's own handler has it in this build, and the guard leaves a handler "
                        "it did not put in place";
    if (sig == SIGSEGV && emulated)
        GTEST_SKIP() << "SIGSEGV: a processor emulator takes a SIGSEGV sent to it for a fault of its own code "
                        "(seen under qemu-user in one run of four)";
    const bool ignored = sig == SIGPIPE || sig == SIGXFSZ;
    for (int attempt = 0; attempt < 5; ++attempt) {
        TempDir dir;
        write_file(dir / "in.ase", big_zero_mesh);
        write_file(dir / "out.smf", "precious");
        pid_t pid = 0;
        if (!stop_when(dir, pid, [&] { return temporary_in(dir); })) continue;
        ::kill(pid, sig);
        ::kill(pid, SIGCONT);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        std::vector<std::string> left = dir.entries();
        if (ignored) {
            ASSERT_TRUE(WIFEXITED(wstatus)) << sigabbrev_np(sig) << " ended the program";
            EXPECT_EQ(WEXITSTATUS(wstatus), 0) << sigabbrev_np(sig);
            EXPECT_NE(read_file(dir / "out.smf"), "precious") << sigabbrev_np(sig);
            EXPECT_EQ(left, (std::vector<std::string>{"in.ase", "out.smf"})) << sigabbrev_np(sig);
            return;
        }
        ASSERT_TRUE(WIFSIGNALED(wstatus)) << sigabbrev_np(sig);
        EXPECT_EQ(WTERMSIG(wstatus), sig) << sigabbrev_np(sig);
        EXPECT_EQ(read_file(dir / "out.smf"), "precious") << sigabbrev_np(sig);
        if (sig == SIGKILL) {
            // What the documentation says SIGKILL may leave: one hidden file of that pattern.
            ASSERT_EQ(left.size(), 3u);
            EXPECT_TRUE(left[0].starts_with(".facetor-") && left[0].size() == 15) << left[0];
            left.erase(left.begin());
        }
        EXPECT_EQ(left, (std::vector<std::string>{"in.ase", "out.smf"})) << sigabbrev_np(sig);
        return;
    }
    GTEST_SKIP() << "SIG" << sigabbrev_np(sig) << " never landed: the write always finished before the stop";
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalDuringTheWrite,
                         ::testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGUSR1, SIGUSR2, SIGPIPE,
                                           SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGRTMIN + 4,
                                           SIGKILL),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return param.param >= SIGRTMIN ? std::string("RTMIN_plus_") +
                                                                  std::to_string(param.param - SIGRTMIN)
                                                            : std::string(sigabbrev_np(param.param));
                         });

// A signal that ends the process, sent while the finished temporary file
// is being copied into a file with two names (here the input itself): the
// copy is finished first, and the signal ends the process after it, with
// both names holding the whole new content and no temporary left.
TEST(Faults, SignalDuringTheCopyIntoAFileWithTwoNamesWaitsForTheCopy) {
    TempDir reference;
    write_file(reference / "in.ase", big_zero_mesh);
    ASSERT_EQ(run_facetor({"in.ase", "out.smf"}, reference.path()).status, 0);
    const std::string expected = read_file(reference / "out.smf");
    for (int sig : {SIGTERM, SIGINT}) {
        bool landed = false;
        for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
            TempDir dir;
            write_file(dir / "in.ase", big_zero_mesh);
            write_file(dir / "out.smf", "precious");
            fs::create_hard_link(dir.path() / "out.smf", dir.path() / "other.smf");
            pid_t pid = 0;
            // The copy has begun once the target is no longer what it was.
            if (!stop_when(dir, pid, [&] { return fs::file_size(dir.path() / "other.smf") != 8; })) continue;
            landed = true;
            ::kill(pid, sig);
            ::kill(pid, SIGCONT);
            int wstatus = 0;
            ::waitpid(pid, &wstatus, 0);
            ASSERT_TRUE(WIFSIGNALED(wstatus)) << sigabbrev_np(sig);
            EXPECT_EQ(WTERMSIG(wstatus), sig);
            EXPECT_TRUE(read_file(dir / "out.smf") == expected) << sigabbrev_np(sig) << ": the copy was cut";
            EXPECT_TRUE(read_file(dir / "other.smf") == expected) << sigabbrev_np(sig);
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.ase", "other.smf", "out.smf"}));
        }
        if (!landed) ADD_FAILURE() << "the copy always finished before the program could be stopped";
    }
}

// Too little memory, at every amount between what the program needs to
// start and what the conversion needs: each run either succeeds or ends
// with a documented message and status -1, its log up to there printed,
// nothing on standard error, no temporary file, the old output untouched.
TEST(Faults, LowMemoryEndsWithADocumentedFailure) {
    if (const char* why = no_address_space_limits()) GTEST_SKIP() << why;
    TempDir dir;
    // 200000 vertices are 2.4 MB, so the window where the mesh does not fit is wide.
    write_file(dir / "in.ase", "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 200000\n*MESH_NUMFACES 2\n}\n}\n");
    write_file(dir / "out.smf", "precious");
    auto run_with = [&](rlim_t limit) {
        RunOptions options;
        options.cwd = dir.path();
        options.address_space = limit;
        return run_facetor_with(options, {"in.ase", "out.smf"});
    };
    // The smallest limits at which the program starts (prints its banner) and succeeds.
    auto lowest = [&](auto holds) {
        rlim_t low = 1 << 20, high = rlim_t{256} << 20;
        while (high - low > 4096) {
            const rlim_t mid = (low + high) / 2;
            (holds(run_with(mid)) ? high : low) = mid;
            write_file(dir / "out.smf", "precious");
        }
        return high;
    };
    const rlim_t starts = lowest([](const ProgramRun& r) { return !r.output.empty(); });
    const rlim_t succeeds = lowest([](const ProgramRun& r) { return r.status == 0; });
    ASSERT_LT(starts, succeeds);
    const std::string banner = "Facetor v1.5 | ASE to SMF mesh converter\n";
    const std::vector<std::string> endings = {"** Could not allocate 200000 **\n", "** Could not read in.ase **\n",
                                              "** Could not write out.smf **\n"};
    int failures = 0;
    const rlim_t step = std::max<rlim_t>(4096, (succeeds - starts) / 200);
    for (rlim_t limit = starts; limit < succeeds + 16 * step; limit += step) {
        const ProgramRun run = run_with(limit);
        SCOPED_TRACE("address space limit " + std::to_string(limit));
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_TRUE(run.output.starts_with(banner)) << run.output;
        EXPECT_FALSE(temporary_in(dir));
        if (run.status == 0) {
            EXPECT_TRUE(run.output.ends_with("in.ase successfully converted to out.smf\n"));
            write_file(dir / "out.smf", "precious");
            continue;
        }
        EXPECT_EQ(run.status, 255);
        bool documented = false;
        for (const auto& e : endings) documented = documented || run.output.ends_with(e);
        EXPECT_TRUE(documented) << run.output;
        EXPECT_EQ(read_file(dir / "out.smf"), "precious");
        ++failures;
    }
    EXPECT_GT(failures, 0) << "no limit in the sweep made the run fail";
}

// A count too large for memory fails with its message, whatever the
// machine's overcommit setting: the address space is limited to 1 GiB.
TEST(Faults, CountThatCannotBeAllocatedEndsTheRunWithoutOutput) {
    if (const char* why = no_address_space_limits()) GTEST_SKIP() << why;
    TempDir dir;
    write_file(dir / "huge.ase", read_file(fixtures + "/huge_count.ase"));
    RunOptions options;
    options.cwd = dir.path();
    options.address_space = rlim_t{1} << 30;
    const ProgramRun run = run_facetor_with(options, {"huge.ase", "out.smf"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, read_file(fixtures + "/huge_count.log"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"huge.ase"});
}

// Thousands of count lines of millions each cost no memory (and so no time
// spent clearing it) until their arrays are used: the peak stays far below
// one such array (24 MB).
TEST(Faults, CountLinesCostNothingUntilTheirArraysAreUsed) {
    if (emulated)
        GTEST_SKIP() << "under a processor emulator the peak memory is the emulator's, which books every page mapped";
    TempDir dir;
    std::string mesh = "*GEOMOBJECT {\n*MESH {\n";
    for (int i = 0; i < 4000; ++i) mesh += "*MESH_NUMVERTEX 2000000\n";
    mesh += "*MESH_NUMVERTEX 1\n}\n}\n";
    write_file(dir / "counts.ase", mesh);
    write_file(dir / "small.ase", read_file(fixtures + "/triangle.ase"));
    const ProgramRun small = run_facetor({"small.ase", "small.smf"}, dir.path());
    const ProgramRun counts = run_facetor({"counts.ase", "counts.smf"}, dir.path());
    ASSERT_EQ(small.status, 0);
    ASSERT_EQ(counts.status, 0);
    EXPECT_LT(counts.max_rss_kb - small.max_rss_kb, 8 * 1024) << "peak " << counts.max_rss_kb << " KiB";
    EXPECT_TRUE(read_file(dir / "counts.smf")
                    .starts_with("; -- Simple Model Format v1.5 [.SMF] --\n;\n; [# of Vertices] [# of Faces]\n1 0\n"));
}

}  // namespace
#endif
