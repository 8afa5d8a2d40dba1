// SPDX-License-Identifier: MIT
// libFuzzer entry for the whole program's path: the fuzz input is the ASE
// file, and its size picks the command line and the output's kind (a
// new file, an existing one, one with two names, a link to a file or to a
// name not there yet, the input itself, a folder, the null device, a
// missing folder).  Each run goes through the command-line handling, the
// reader, the SMF writer, the output file with its temporary file and the
// signal guard, in a temporary folder of its own that is emptied after
// every input.  Any crash, sanitizer report, leak, hang, or a temporary file
// left behind is a bug.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver/conversion_run.hpp"
#include "io/byte_sink.hpp"
#include "io/platform.hpp"

namespace fs = std::filesystem;

namespace {

// The folder for every run of this process, made once.
const fs::path& work_folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "facetor-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

void empty(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // As facetor itself: a write past the limit fails instead of ending the
    // process, and the limit keeps huge counts from writing gigabytes.
    facetor::io::take_write_signals_as_errors();
    const rlimit limit{16 << 20, 16 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A count in the millions only makes the writer slow (it formats every
    // element, whether or not its file takes them): such inputs are
    // fuzz_convert's.  Any run of seven digits could be one.
    for (std::size_t i = 0, run = 0; i < size; ++i) {
        run = data[i] >= '0' && data[i] <= '9' ? run + 1 : 0;
        if (run >= 7) return 0;
    }
    const fs::path& dir = work_folder();
    // The size, not a byte of the input, picks the shape: every ASE seed
    // begins with the same byte, which would give them all one command line
    // (the usage alone), and a mutation changes the size more often than
    // not, so each input is tried in many shapes.
    const auto shape = static_cast<unsigned>(size % 36);
    const std::string input = (dir / "in.ase").string();
    {
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string output = (dir / "out.smf").string();
    switch (shape % 9) {
        case 0:
            break;  // a new file
        case 1:
            std::ofstream(output) << "old";
            break;
        case 2:
            std::ofstream(output) << "old";
            fs::create_hard_link(output, dir / "other.smf");
            break;
        case 3:
            std::ofstream(dir / "target.smf") << "old";
            fs::create_symlink("target.smf", output);
            break;
        case 4:
            fs::create_symlink("new.smf", output);
            break;
        case 5:
            output = input;
            break;
        case 6:
            fs::create_directory(output);
            break;
        case 7:
            output = "/dev/null";
            break;
        case 8:
            output = (dir / "missing" / "out.smf").string();
            break;
    }
    // 0 to 3 arguments after the program's name: the usage (none or one),
    // the conversion, the conversion with an ignored third argument.
    const int argc = 1 + static_cast<int>((shape / 9) % 4);
    const char* argv[] = {"facetor", input.c_str(), output.c_str(), "extra", nullptr};
    argv[argc] = nullptr;

    static char log_buffer[1 << 16];
    static const int null_fd = ::open("/dev/null", O_WRONLY);
    facetor::io::ByteSink log(null_fd, log_buffer, sizeof log_buffer);
    const auto run = std::make_unique<facetor::Conversion>();
    const int status = facetor::driver::run_conversion(argc, argv, *run, log);
    if (status != 0 && status != -1) std::abort();
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(".facetor-")) std::abort();  // a temporary left behind
    empty(dir);
    return 0;
}
