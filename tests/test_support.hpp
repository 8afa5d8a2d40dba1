// Small helpers shared by the tests: scratch folders, whole-file reads and
// writes, a captured log, and running the built program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/byte_sink.hpp"

namespace facetor::testing {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it when the test ends.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "facetor-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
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

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A log that the test can read back: a ByteSink over an anonymous file.
class CapturedLog {
public:
    CapturedLog() : fd_(::memfd_create("facetor-log", 0)), sink_(std::make_unique<io::ByteSink>(fd_)) {}
    ~CapturedLog() { ::close(fd_); }
    io::ByteSink& sink() { return *sink_; }
    std::string text() {
        sink_->flush();
        std::string all;
        char chunk[65536];
        ssize_t n;
        off_t offset = 0;
        while ((n = ::pread(fd_, chunk, sizeof chunk, offset)) > 0) {
            all.append(chunk, static_cast<std::size_t>(n));
            offset += n;
        }
        return all;
    }

private:
    int fd_;
    std::unique_ptr<io::ByteSink> sink_;
};

struct ProgramRun {
    int status = -1;    // the exit status, 0..255; -1 if the program did not exit normally
    std::string output; // everything it wrote to standard output
    std::string errors; // everything it wrote to standard error
};

// Runs the built facetor with `args` in folder `cwd`.
inline ProgramRun run_facetor(const std::vector<std::string>& args, const std::string& cwd = ".") {
    TempDir capture;
    const std::string out_path = capture / "stdout", err_path = capture / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv;
    std::string program = FACETOR_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    ProgramRun run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.output = read_file(out_path);
    run.errors = read_file(err_path);
    return run;
}

}  // namespace facetor::testing

namespace facetor::testing {

// An open, unnamed file holding `bytes`, positioned at its start.
inline std::FILE* file_holding(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) throw std::runtime_error("tmpfile failed");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

}  // namespace facetor::testing
