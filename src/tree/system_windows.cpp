// SPDX-License-Identifier: MIT
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <io.h>
#include <windows.h>

#include "tree/system.hpp"

namespace facetor::tree {
namespace {

// Answers the run's questions about files, processors and interrupts through Win32 and the C++
// library. Identity and times come from a handle that open_to_look opens, which the caller closes,
// while contents are read through a stream. Once hold_interrupts has registered note_interrupt,
// the system calls it on a thread of its own, so the signal number passes through this atomic to
// interrupt_signal, where the run polls it.
std::atomic<int> arrived{0};

BOOL WINAPI note_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    int none = 0;
    // The exchange succeeds only while the value is 0, so the first interrupt stays recorded.
    // Ctrl-Break is stored as SIGINT too.
    arrived.compare_exchange_strong(none, SIGINT);
    return TRUE;  // handled: the process goes on and finishes what it holds
}

}  // namespace

namespace {

// A handle for looking at what `path` (UTF-8) names, links followed.
HANDLE open_to_look(const std::string& path) {
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                                        nullptr, 0);
    // An empty path ends here as well as invalid UTF-8, since the conversion fails on a length of
    // zero.
    if (n <= 0) return INVALID_HANDLE_VALUE;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(), n);
    // Backup semantics are what let a folder be opened; asking for attributes alone, with all
    // sharing allowed, keeps out of the way of other users of the file.
    return ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool folder_id(const std::string& path, FolderId& id) {
    const HANDLE h = open_to_look(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!ok) return false;
    id.device = info.dwVolumeSerialNumber;
    // Widened before the shift, as 32 bits cannot be shifted by 32: high 1 and low 2 give
    // 4294967298.
    id.index = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return true;
}

bool file_times(const std::string& path, FileTimes& times) {
    const HANDLE h = open_to_look(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER size{};
    const bool ok = ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) && ::GetFileSizeEx(h, &size);
    ::CloseHandle(h);
    if (!ok) return false;
    times.size = static_cast<std::uint64_t>(size.QuadPart);
    // Counts of 100 nanoseconds, unlike the nanoseconds of the POSIX version, so they compare only
    // with times taken here.
    times.modified = basic.LastWriteTime.QuadPart;
    times.changed = basic.ChangeTime.QuadPart;
    return true;
}

bool is_other_than_file(const std::string& path) {
    std::error_code ec;
    const auto s = std::filesystem::status(std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size())), ec);
    return !ec && std::filesystem::exists(s) && !std::filesystem::is_regular_file(s);
}

bool read_regular_file(const std::string& path, std::uint64_t max_bytes, std::string& text, std::string& why) {
    std::error_code ec;
    const std::filesystem::path p(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    if (!std::filesystem::is_regular_file(p, ec)) {
        why = ec ? "cannot be opened: " + ec.message() : "is not a regular file";
        return false;
    }
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        why = "cannot be opened";
        return false;
    }
    text.clear();
    char block[65536];
    // A short last block fails the read yet still has bytes to keep: 70000 bytes come as 65536,
    // then 4464, then a count of 0 ends the loop.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
        // Checked after each block, so text can pass the limit by at most one block, and keeps
        // what was read on failure.
        if (text.size() > max_bytes) {
            why = "is larger than " + std::to_string(max_bytes) + " bytes";
            return false;
        }
    }
    if (in.bad()) {
        why = "cannot be read";
        return false;
    }
    return true;
}

void remove_abandoned_temporaries(const std::vector<std::string>&) {}

unsigned available_processors() {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        // Each step clears the lowest set bit: 1011, 1010, 1000, 0 counts 3 processors.
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

bool error_is_terminal() { return ::_isatty(2) != 0; }

void hold_interrupts() {
    // The C library installs its own console handler the first time SIGINT
    // gets one (the output file's guard does that); handlers run last
    // registered first, so the library's goes in now and this one after it.
    std::signal(SIGINT, SIG_DFL);
    ::SetConsoleCtrlHandler(note_interrupt, TRUE);
}

int interrupt_signal() { return arrived.load(); }

// Runs no destructors or exit handlers, so whatever must be kept has to be written before the
// call.
void end_by_signal(int signal) {
    // What an unhandled Ctrl-C gives on Windows.
    std::_Exit(signal == SIGINT ? static_cast<int>(STATUS_CONTROL_C_EXIT) : 3);
}

}  // namespace facetor::tree
