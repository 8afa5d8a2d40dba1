// SPDX-License-Identifier: MIT
// Small helpers shared by the tests: scratch folders, whole-file reads and
// writes, a captured log, and running the built program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>  // GetLastError: what the start of a program failed on
#undef near  // old macros of windows.h that names in the tests would meet
#undef far
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "io/byte_sink.hpp"

namespace facetor::io {
// A cause in a test's message: its number and its text.
inline void PrintTo(Cause cause, std::ostream* os) {
    *os << system_number(cause) << " (" << describe(cause).c_str() << ")";
}
}  // namespace facetor::io

namespace facetor::testing {

namespace fs = std::filesystem;

// The smallest whole ASE export's parts: its header line, and the body of a
// *MESH of one triangle (three vertices, one face, indented as in a mesh).
inline const std::string ase_header = "*3DSMAX_ASCIIEXPORT\t200\n";
inline const std::string ase_triangle =
    "\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n"
    "\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0 0 0 0\n\t\t\t*MESH_VERTEX 1 1 0 0\n"
    "\t\t\t*MESH_VERTEX 2 0 1 0\n\t\t}\n"
    "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n\t\t}\n";

// A fresh folder, removed with everything in it when the test ends.
class TempDir {
public:
    TempDir() {
        std::random_device seed;
        std::mt19937_64 rng(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path candidate = fs::temp_directory_path() / ("facetor-test-" + std::to_string(rng() % 1000000007));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot create a scratch folder");
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken write permission away; give it back first.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Names in the folder, for checking that nothing was left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

// A 2x2 RGB PNG (red, blue / blue, red), for a texture.
inline const std::string tiny_png(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02\x00"
    "\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\x00\x04\x20\xe2\x3f\x90\x00"
    "\x00\x1b\xf2\x03\xfd\x5c\x61\x17\x8e\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

inline std::string read_file(const std::string& path) { return read_file(fs::path(path)); }
inline std::string read_file(const char* path) { return read_file(fs::path(path)); }

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}
inline void write_file(const std::string& path, const std::string& bytes) { write_file(fs::path(path), bytes); }

// An unnamed read-write binary file, gone when closed.  Windows' tmpfile
// picks names that parallel test processes can share, so there each file is
// made by name in the temporary folder, with "D" (delete on close).
inline std::FILE* scratch_file() {
#ifdef _WIN32
    static std::mt19937_64 rng(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path name = fs::temp_directory_path() / ("facetor-scratch-" + std::to_string(rng()));
        if (std::FILE* f = ::_wfopen(name.c_str(), L"wxb+TD")) return f;
    }
    return nullptr;
#else
    return std::tmpfile();
#endif
}

// A log that the test can read back: a ByteSink into memory.
class CapturedLog {
public:
    CapturedLog()
        : buffer_(new char[capacity]),
          sink_(std::make_unique<io::ByteSink>(io::string_writer(text_), buffer_.get(), capacity)) {}
    io::ByteSink& sink() { return *sink_; }
    std::string text() {
        EXPECT_EQ(sink_->flush(), io::no_cause);
        return text_;
    }

private:
    static constexpr std::size_t capacity = std::size_t{1} << 20;
    std::string text_;  // declared first: it outlives the sink, which flushes into it when it goes
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<io::ByteSink> sink_;
};

// How a program ended, as the tests compare it: an int, the exit status
// 0..255 when it exited, -1 when a signal or (on Windows) an exception ended
// it; one that never started is 126 or 127 on POSIX, as a shell gives (the
// child that was to become it exits so), and -1 on Windows.  In a failed comparison it
// prints how it ended, so that "-1" never has to be guessed at.
class ExitStatus {
public:
    enum class Ending { exited, signalled, not_started };
    ExitStatus() = default;
    static ExitStatus exited(int status) { return ExitStatus(status, Ending::exited, 0, ""); }
    static ExitStatus signalled(int signal, std::string what) {
        return ExitStatus(-1, Ending::signalled, signal, std::move(what));
    }
    static ExitStatus not_started(int value, int error, std::string what) {
        return ExitStatus(value, Ending::not_started, error, std::move(what));
    }
    operator int() const { return value_; }
    Ending ending() const { return ending_; }
    // "exited with status 3", "killed by signal 11 (Segmentation fault)",
    // "not started: fork: Resource temporarily unavailable (error 11)".
    std::string describe() const {
        switch (ending_) {
            case Ending::exited: return "exited with status " + std::to_string(value_);
            case Ending::signalled: return what_;
            case Ending::not_started: return "not started: " + what_ + " (error " + std::to_string(code_) + ")";
        }
        return "";
    }
    friend std::ostream& operator<<(std::ostream& os, const ExitStatus& s) {
        return os << s.value_ << " (" << s.describe() << ")";
    }

private:
    ExitStatus(int value, Ending ending, int code, std::string what)
        : value_(value), ending_(ending), code_(code), what_(std::move(what)) {}
    int value_ = -1;
    Ending ending_ = Ending::not_started;
    int code_ = 0;  // the signal, the exception code or the start's error number
    std::string what_;
};

struct ProgramRun {
    ExitStatus status;    // the exit status as ExitStatus says; prints how the program ended
    int signal = 0;       // the signal that ended it, if one did
    std::string output;   // everything it wrote to standard output
    std::string errors;   // everything it wrote to standard error
    long max_rss_kb = 0;  // its peak resident memory (POSIX only)
};

#ifndef _WIN32
// How to start the program, for the tests that break its surroundings.
struct RunOptions {
    std::string program = FACETOR_BINARY;
    fs::path cwd = ".";
    // `pipe`: a pipe that the caller drains (run_facetor_with does, into
    // `output`); `pipe_closed`: a pipe whose reader is gone before the start.
    enum class Output { captured, discarded, closed, full, pipe, pipe_closed } standard_output = Output::captured;
    bool close_standard_input = false;
    bool on_host = false;              // a program of this machine (a shell, python), never under the emulator
    bool non_blocking_output = false;  // O_NONBLOCK on standard output
    int pipe_fd = -1;                  // Output::pipe: the write end, set by run_facetor_with
    rlim_t address_space = 0;          // RLIMIT_AS in bytes; 0 leaves it as it is
    rlim_t file_size = 0;              // RLIMIT_FSIZE in bytes; 0 leaves it as it is
    uid_t user = 0;                    // with root: run as this user (and its group) instead
    std::string temporary_folder;      // TMPDIR for the program; empty leaves it as it is
    int reader_delay_ms = 0;           // Output::pipe: the reader starts this late
};

// Starts the built program (facetor unless the options name another) with
// `args` as the options say, its standard output (when captured) and error
// going to the two files, and returns its pid.  No child dumps core.  When
// the child cannot become the program (a chdir, a limit, the user or the
// exec fails) it ends with 126 or 127 and, when `start_report` is a pipe's
// write end, writes there which step failed and its errno; the pipe is
// closed on exec, so a started program writes nothing there.
inline pid_t start_facetor_with(const RunOptions& options, const std::vector<std::string>& args,
                                const std::string& out_path, const std::string& err_path,
                                int start_report = -1) {
    std::string program = options.program;
    std::vector<std::string> copies(args);
    std::vector<char*> argv{program.data()};
#ifdef FACETOR_EMULATOR
    // A cross build: the programs run under the emulator, like the tests.
    std::string emulator = FACETOR_EMULATOR;
    if (!options.on_host) argv.insert(argv.begin(), emulator.data());
#endif
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    auto give_up = [start_report](int step, int status) {
        const int report[2] = {step, errno};
        if (start_report >= 0 && ::write(start_report, report, sizeof report) < 0) status = 125;
        ::_exit(status);
    };
    auto onto = [](const char* path, int flags, int fd) {
        const int opened = ::open(path, flags, 0600);
        ::dup2(opened, fd);
        ::close(opened);
    };
    if (::chdir(options.cwd.c_str()) != 0) give_up(0, 126);
    onto(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 2);
    switch (options.standard_output) {
        case RunOptions::Output::captured:
            onto(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 1);
            break;
        case RunOptions::Output::discarded:
            onto("/dev/null", O_WRONLY, 1);
            break;
        case RunOptions::Output::full:
            onto("/dev/full", O_WRONLY, 1);
            break;
        case RunOptions::Output::closed:
            ::close(1);
            break;
        case RunOptions::Output::pipe:
            ::dup2(options.pipe_fd, 1);
            ::close(options.pipe_fd);
            break;
        case RunOptions::Output::pipe_closed: {
            int ends[2];
            if (::pipe(ends) != 0) give_up(1, 126);
            ::close(ends[0]);
            ::dup2(ends[1], 1);
            ::close(ends[1]);
            break;
        }
    }
    if (options.non_blocking_output) ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
    if (!options.temporary_folder.empty()) ::setenv("TMPDIR", options.temporary_folder.c_str(), 1);
    if (options.close_standard_input) ::close(0);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (options.address_space != 0) {
        const rlimit rl{options.address_space, options.address_space};
        if (::setrlimit(RLIMIT_AS, &rl) != 0) give_up(1, 126);
    }
    if (options.file_size != 0) {
        const rlimit rl{options.file_size, options.file_size};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) give_up(1, 126);
    }
    if (options.user != 0 && (::setgid(options.user) != 0 || ::setuid(options.user) != 0)) give_up(2, 126);
    ::execv(argv[0], argv.data());
    give_up(3, 127);
    return -1;
}

inline std::string program_name(const RunOptions& options) { return options.program; }

// Runs the program to its end, as the options say.
inline ProgramRun run_facetor_with(const RunOptions& given, const std::vector<std::string>& args) {
    TempDir capture;
    const std::string out_path = capture / "stdout", err_path = capture / "stderr";
    RunOptions options = given;
    int ends[2] = {-1, -1};
    if (options.standard_output == RunOptions::Output::pipe) {
        if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
        options.pipe_fd = ends[1];
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    const pid_t pid = start_facetor_with(options, args, out_path, err_path, report[1]);
    ::close(report[1]);
    ProgramRun run;
    if (pid < 0) run.status = ExitStatus::not_started(-1, errno, std::string("fork: ") + std::strerror(errno));
    std::string piped;
    if (ends[0] >= 0) {
        ::close(ends[1]);
        if (options.reader_delay_ms > 0) ::usleep(static_cast<useconds_t>(options.reader_delay_ms) * 1000);
        char chunk[4096];
        for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;)
            piped.append(chunk, static_cast<std::size_t>(n));
        ::close(ends[0]);
    }
    int failed[2] = {0, 0};  // the step that failed and its errno, if the child wrote them
    const bool start_failed = ::read(report[0], failed, sizeof failed) == static_cast<ssize_t>(sizeof failed);
    ::close(report[0]);
    int wstatus = 0;
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &wstatus, 0, &usage) == pid) {
        static const char* const steps[] = {"chdir", "a limit or pipe", "setgid/setuid", "execv"};
        if (start_failed)
            run.status = ExitStatus::not_started(
                WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, failed[1], std::string(steps[failed[0] & 3]) + " " + program_name(options) + ": " + std::strerror(failed[1]));
        else if (WIFEXITED(wstatus))
            run.status = ExitStatus::exited(WEXITSTATUS(wstatus));
        else if (WIFSIGNALED(wstatus)) {
            run.signal = WTERMSIG(wstatus);
            run.status = ExitStatus::signalled(
                run.signal, "killed by signal " + std::to_string(run.signal) + " (" + strsignal(run.signal) + ")");
        }
    }
    run.max_rss_kb = usage.ru_maxrss;
    run.output = ends[0] >= 0 ? piped : read_file(out_path);
    run.errors = read_file(err_path);
    return run;
}

// Runs a built program with `args` in folder `cwd`.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                              const fs::path& cwd = ".") {
    RunOptions options;
    options.program = program;
    options.cwd = cwd;
    return run_facetor_with(options, args);
}

// A program of this machine, which runs as it is also in a cross build.
inline ProgramRun run_host_program(const std::string& program, const std::vector<std::string>& args,
                                   const fs::path& cwd = ".") {
    RunOptions options;
    options.program = program;
    options.cwd = cwd;
    options.on_host = true;
    return run_facetor_with(options, args);
}

// How a shell command line starts a program built here: through the
// emulator in a cross build.  Unquoted, it is nothing in a native one.
#ifdef FACETOR_EMULATOR
inline const char* const emulator_prefix = FACETOR_EMULATOR;
#else
inline const char* const emulator_prefix = "";
#endif

// Under a processor emulator (the cross builds) some limits apply to the
// emulator rather than the program; the tests that set them skip.
#ifdef FACETOR_EMULATOR
inline constexpr bool emulated = true;
#else
inline constexpr bool emulated = false;
#endif

// Root can run tests as other users and mount file systems; the tests that
// need it skip with this reason otherwise.
inline bool running_as_root() { return ::geteuid() == 0; }
#else
// Runs a built program with `args` in folder `cwd`.  The console log of a
// Windows program ends its lines in CR LF (text mode); they are turned back
// into LF here, so that the same expected logs serve both systems.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                              const fs::path& cwd = ".") {
    TempDir capture;
    const std::string out_path = capture / "stdout", err_path = capture / "stderr";
    const int out = ::_open(out_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    const int err = ::_open(err_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    std::fflush(stdout);
    const int saved_out = ::_dup(1), saved_err = ::_dup(2);
    ::_dup2(out, 1);
    ::_dup2(err, 2);
    const fs::path here = fs::current_path();
    fs::current_path(cwd);
    // _wspawnv joins the arguments with blanks, so each is quoted.
    auto to_wide = [](const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())).wstring(); };
    std::vector<std::wstring> wide;
    wide.push_back(to_wide(program));
    for (const auto& a : args) wide.push_back(to_wide(a));
    std::vector<std::wstring> quoted;
    for (const auto& w : wide) quoted.push_back(L"\"" + w + L"\"");
    std::vector<const wchar_t*> argv;
    for (const auto& q : quoted) argv.push_back(q.c_str());
    argv.push_back(nullptr);
    // Wine (Debian's 8.0, which has no preloader to reserve the fixed
    // addresses) now and then fails to set up a new process before any of
    // its code runs: the child cannot map the shared user data page at its
    // fixed address ("failed to map the shared user data: c0000018"),
    // dies, and CreateProcess reports ERROR_INTERNAL_ERROR; under a full
    // CI's load about one start in a thousand.  Nothing of the program ran,
    // so only that failure of the start is tried again, a few times; a
    // program that started is never run twice, and any other failure to
    // start is reported as one.
    intptr_t code = -1;
    int start_errno = 0;
    DWORD start_error = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        errno = 0;
        ::SetLastError(0);
        code = ::_wspawnv(_P_WAIT, wide[0].c_str(), argv.data());
        start_errno = errno;
        start_error = ::GetLastError();
        if (!(code == -1 && start_errno != 0 && start_error == ERROR_INTERNAL_ERROR)) break;
    }
    fs::current_path(here);
    ::_dup2(saved_out, 1);
    ::_dup2(saved_err, 2);
    ::_close(saved_out);
    ::_close(saved_err);
    ::_close(out);
    ::_close(err);
    ProgramRun run;
    // _wspawnv gives -1 with errno set when the program could not be
    // started, and otherwise its exit code, 32 bits (so an exit status of
    // -1 has errno 0); an exception that ended it is an NTSTATUS error code
    // (0xC0000005, an access violation), as a signal is on POSIX.
    const auto exit_code = static_cast<std::uint32_t>(code);
    if (code == -1 && start_errno != 0)
        run.status = ExitStatus::not_started(-1, start_errno, "_wspawnv " + program + ": " + std::strerror(start_errno) +
                                                              ", Windows error " + std::to_string(start_error));
    else if ((exit_code & 0xF0000000u) == 0xC0000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(exit_code));
        run.status = ExitStatus::signalled(static_cast<int>(exit_code), std::string("ended by exception 0x") + hex);
    } else
        run.status = ExitStatus::exited(static_cast<int>(exit_code & 0xff));
    auto unix_lines = [](std::string s) {
        std::string r;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) r += s[i];
        return r;
    };
    run.output = unix_lines(read_file(out_path));
    run.errors = unix_lines(read_file(err_path));
    return run;
}

// No emulator runs the Windows build's tests: a program of this machine
// runs like any other.
inline ProgramRun run_host_program(const std::string& program, const std::vector<std::string>& args,
                                   const fs::path& cwd = ".") {
    return run_program(program, args, cwd);
}
#endif

inline ProgramRun run_facetor(const std::vector<std::string>& args, const fs::path& cwd = ".") {
    return run_program(FACETOR_BINARY, args, cwd);
}

// Skips a test that only makes sense on a POSIX system, with the reason.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "not on Windows: " << reason
#else
#define SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

}  // namespace facetor::testing

namespace facetor::testing {

// An open, unnamed file holding `bytes`, positioned at its start.
inline std::FILE* file_holding(const std::string& bytes) {
    std::FILE* f = scratch_file();
    if (f == nullptr) throw std::runtime_error("cannot create a scratch file");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

}  // namespace facetor::testing
