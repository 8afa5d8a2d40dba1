// Faults around the files: permissions, vanished input, signals during the
// write.  The promise: a documented message and status, and an existing
// output file never damaged.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(Faults, PosixOnly) {
    GTEST_SKIP() << "not on Windows: these tests need fork, setuid, permission bits and POSIX signals";
}
#else

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>

#include "driver/conversion_run.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor;
using namespace facetor::testing;

struct ChildRun {
    int status = -1;
    std::string log;
};

// Runs the conversion in a child process as an unprivileged user (root
// ignores permission bits, and CI runs as root), with its log captured.
ChildRun convert_as_unprivileged_user(const std::string& input, const std::string& output) {
    CapturedLog log;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        const char* argv[] = {"facetor", input.c_str(), output.c_str()};
        const int status = driver::run_conversion(3, argv, log.sink());
        log.sink().flush();
        ::_exit(status & 0xff);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ChildRun run;
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.log = log.text();
    return run;
}

// A folder that the unprivileged user can enter, holding a readable input.
struct SharedFolder {
    TempDir dir;
    SharedFolder() {
        ::chmod(dir.path().c_str(), 0755);
        write_file(dir / "in.ase", read_file(std::string(FACETOR_FIXTURES) + "/triangle.ase"));
        ::chmod((dir / "in.ase").c_str(), 0644);
    }
};

TEST(Faults, ReadOnlyOutputFolderIsAFailureToWrite) {
    SharedFolder f;
    fs::create_directory(f.dir.path() / "ro");
    write_file(f.dir / "ro/out.smf", "keep");
    ::chmod((f.dir / "ro/out.smf").c_str(), 0666);
    ::chmod((f.dir / "ro").c_str(), 0555);
    const ChildRun run = convert_as_unprivileged_user(f.dir / "in.ase", f.dir / "ro/out.smf");
    ASSERT_NE(run.status, 100) << "could not drop privileges";
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(run.log.ends_with("ASE Read Complete.\n** Could not write " + (f.dir / "ro/out.smf") + " **\n"));
    EXPECT_EQ(read_file(f.dir / "ro/out.smf"), "keep");
    EXPECT_EQ(fs::directory_iterator(f.dir.path() / "ro")->path().filename(), "out.smf");
}

TEST(Faults, UnreadableInputIsAFailureToRead) {
    SharedFolder f;
    ::chmod((f.dir / "in.ase").c_str(), 0);
    const ChildRun run = convert_as_unprivileged_user(f.dir / "in.ase", f.dir / "out.smf");
    ASSERT_NE(run.status, 100) << "could not drop privileges";
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(run.log.ends_with(" | ASE to SMF mesh converter\n** Could not read " + (f.dir / "in.ase") + " **\n"));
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

// A mesh of zeros announced by its count alone takes long enough to write
// (about 130 MB) for a signal to arrive in the middle of it.
TEST(Faults, SignalDuringTheWriteRemovesTheTemporaryFileAndKeepsTheOldOne) {
    for (int sig : {SIGINT, SIGTERM}) {
        TempDir dir;
        write_file(dir / "in.ase", "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 5000000\n}\n}\n");
        write_file(dir / "out.smf", "precious");
        std::string program = FACETOR_BINARY, in = dir / "in.ase", out = dir / "out.smf";
        char* argv[] = {program.data(), in.data(), out.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);

        bool seen = false;  // wait for the temporary file to appear, then interrupt
        for (int i = 0; i < 20000 && !seen; ++i) {
            for (const auto& name : dir.entries()) seen = seen || name.starts_with(".facetor-");
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        ::kill(pid, sig);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        ASSERT_TRUE(seen) << "the temporary file never appeared";
        if (WIFEXITED(wstatus)) {
            // The write won the race; then it must have completed properly.
            EXPECT_EQ(WEXITSTATUS(wstatus), 0);
            continue;
        }
        ASSERT_TRUE(WIFSIGNALED(wstatus));
        EXPECT_EQ(WTERMSIG(wstatus), sig);
        EXPECT_EQ(read_file(dir / "out.smf"), "precious");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.ase", "out.smf"}));
    }
}

}  // namespace
#endif
