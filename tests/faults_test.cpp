// SPDX-License-Identifier: MIT
// Faults around the program: permissions, vanished input, signals during
// the write, too little memory, a console that cannot be written, huge
// counts.  The promise: a documented message and status, no temporary file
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
#include <string>
#include <thread>
#include <vector>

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

TEST(Faults, ReadOnlyOutputFolderIsAFailureToWrite) {
    SharedFolder f;
    SKIP_UNLESS_OTHER_USER_CAN_RUN_THE_PROGRAM(f.dir.path());
    fs::create_directory(f.dir.path() / "ro");
    write_file(f.dir / "ro/out.smf", "keep");
    ::chmod((f.dir / "ro/out.smf").c_str(), 0666);
    ::chmod((f.dir / "ro").c_str(), 0555);
    const ProgramRun run = run_facetor_with(as_other_user(f.dir.path()), {"in.ase", "ro/out.smf"});
    ASSERT_NE(run.status, 126) << "could not drop privileges";
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(run.output.ends_with("ASE Read Complete.\n** Could not write ro/out.smf **\n"));
    EXPECT_EQ(read_file(f.dir / "ro/out.smf"), "keep");
    EXPECT_EQ(fs::directory_iterator(f.dir.path() / "ro")->path().filename(), "out.smf");
}

TEST(Faults, WriteProtectedOutputIsAFailureToWrite) {
    SharedFolder f;
    SKIP_UNLESS_OTHER_USER_CAN_RUN_THE_PROGRAM(f.dir.path());
    ::chmod(f.dir.path().c_str(), 0777);  // the user may create files beside it
    write_file(f.dir / "x.smf", "theirs");
    ::chmod((f.dir / "x.smf").c_str(), 0444);
    const ProgramRun run = run_facetor_with(as_other_user(f.dir.path()), {"in.ase", "x.smf"});
    ASSERT_NE(run.status, 126) << "could not drop privileges";
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(run.output.ends_with("ASE Read Complete.\n** Could not write x.smf **\n")) << run.output;
    EXPECT_EQ(read_file(f.dir / "x.smf"), "theirs");
    EXPECT_EQ(f.dir.entries(), (std::vector<std::string>{"in.ase", "x.smf"}));
}

TEST(Faults, UnreadableInputIsAFailureToRead) {
    SharedFolder f;
    SKIP_UNLESS_OTHER_USER_CAN_RUN_THE_PROGRAM(f.dir.path());
    ::chmod((f.dir / "in.ase").c_str(), 0);
    const ProgramRun run = run_facetor_with(as_other_user(f.dir.path()), {"in.ase", "out.smf"});
    ASSERT_NE(run.status, 126) << "could not drop privileges";
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(run.output.ends_with(" | ASE to SMF mesh converter\n** Could not read in.ase **\n"));
    EXPECT_FALSE(fs::exists(f.dir / "out.smf"));
}

TEST(Faults, InputThatVanishedIsAFailureToRead) {
    TempDir dir;
    write_file(dir / "in.ase", "*COMMENT x\n");
    fs::remove(dir / "in.ase");
    const ProgramRun run = run_facetor({"in.ase", "out.smf"}, dir.path());
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(run.output.ends_with("** Could not read in.ase **\n"));
    EXPECT_TRUE(dir.entries().empty());
}

// A log that cannot be written is a failed run, though the SMF (complete
// and correct) stays; and with standard output closed, no log byte may land
// in a file that the program opened in its place.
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
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "in.ase", read_file(fixtures + "/triangle.ase"));
        RunOptions options;
        options.cwd = dir.path();
        options.standard_output = c.output;
        options.close_standard_input = c.close_input;
        const ProgramRun run = run_facetor_with(options, {"in.ase", "out.smf"});
        EXPECT_EQ(run.status, 255) << c.what;
        EXPECT_EQ(run.errors, "") << c.what;
        EXPECT_EQ(read_file(dir / "out.smf"), read_file(fixtures + "/triangle.smf")) << c.what;
        EXPECT_EQ(read_file(dir / "in.ase"), read_file(fixtures + "/triangle.ase")) << c.what;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.ase", "out.smf"})) << c.what;
    }
}

bool temporary_in(const TempDir& dir) {
    for (const auto& name : dir.entries())
        if (name.starts_with(".facetor-")) return true;
    return false;
}

// Every signal that ends the process by default and can be caught removes
// the temporary file and keeps the old output.  The program is stopped once
// its temporary file exists, the signal is queued, and it resumes: so the
// signal lands in the middle of the write, not by luck of timing.  SIGKILL
// cannot be caught; it leaves what the documentation says.
TEST(Faults, EveryTerminatingSignalDuringTheWriteRemovesTheTemporaryFile) {
    const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE,      SIGALRM,
                           SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGRTMIN + 4, SIGKILL};
    for (int sig : signals) {
        bool landed = false;
        for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
            TempDir dir;
            // A mesh of zeros announced by its count alone: about 130 MB to write.
            write_file(dir / "in.ase", "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 5000000\n}\n}\n");
            write_file(dir / "out.smf", "precious");
            RunOptions options;
            options.cwd = dir.path();
            options.standard_output = RunOptions::Output::discarded;
            const pid_t pid = start_facetor_with(options, {"in.ase", "out.smf"}, "", "/dev/null");
            for (int i = 0; i < 100000 && !temporary_in(dir); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            ::kill(pid, SIGSTOP);
            int wstatus = 0;
            ::waitpid(pid, &wstatus, WUNTRACED);
            if (WIFSTOPPED(wstatus) && temporary_in(dir)) {
                landed = true;
                ::kill(pid, sig);
                ::kill(pid, SIGCONT);
                ::waitpid(pid, &wstatus, 0);
                ASSERT_TRUE(WIFSIGNALED(wstatus)) << strsignal(sig);
                EXPECT_EQ(WTERMSIG(wstatus), sig) << strsignal(sig);
                EXPECT_EQ(read_file(dir / "out.smf"), "precious") << strsignal(sig);
                std::vector<std::string> left = dir.entries();
                if (sig == SIGKILL) {
                    // What the documentation says SIGKILL may leave: one hidden file of that pattern.
                    ASSERT_EQ(left.size(), 3u);
                    EXPECT_TRUE(left[0].starts_with(".facetor-") && left[0].size() == 15) << left[0];
                    left.erase(left.begin());
                }
                EXPECT_EQ(left, (std::vector<std::string>{"in.ase", "out.smf"})) << strsignal(sig);
            } else if (WIFSTOPPED(wstatus)) {
                ::kill(pid, SIGCONT);  // stopped just after the rename: let it finish, try again
                ::waitpid(pid, &wstatus, 0);
            }
        }
        if (!landed) GTEST_SKIP() << "the write always finished before the program could be stopped";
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
