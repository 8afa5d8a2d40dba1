// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "io/platform.hpp"

// The Windows forms of the primitives.  Paths become UTF-16 in fixed
// buffers at each call; a path that does not convert is one that cannot be
// opened.  A temporary file is replaced with MoveFileExW
// (MOVEFILE_WRITE_THROUGH: the move is on disk when it returns).

namespace facetor::io {

bool to_wide(std::string_view utf8, wchar_t* out, std::size_t capacity) {
    if (capacity == 0) return false;
    out[0] = L'\0';
    if (utf8.empty()) return true;
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out,
                                        static_cast<int>(capacity - 1));
    if (n <= 0) return false;
    out[n] = L'\0';
    return true;
}

bool to_utf8(const wchar_t* wide, char* out, std::size_t capacity) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, static_cast<int>(capacity), nullptr, nullptr);
    return n > 0;
}

const char* const* utf8_arguments(int argc, wchar_t** argv) {
    // A UTF-16 code unit becomes at most three bytes of UTF-8.
    std::size_t bytes = 0;
    for (int i = 0; i < argc; ++i) bytes += 3 * std::wcslen(argv[i]) + 1;
    char* text = static_cast<char*>(std::malloc(bytes));
    auto** args = static_cast<const char**>(std::malloc((static_cast<std::size_t>(argc) + 1) * sizeof(char*)));
    if (text == nullptr || args == nullptr) return nullptr;
    char* p = text;
    for (int i = 0; i < argc; ++i) {
        const std::size_t room = 3 * std::wcslen(argv[i]) + 1;
        if (!to_utf8(argv[i], p, room)) p[0] = '\0';
        args[i] = p;
        p += room;
    }
    args[argc] = nullptr;
    return args;
}

namespace {

constexpr std::size_t wide_capacity = 32768;

// Two buffers are enough: no call below takes more than two paths.
struct WidePath {
    wchar_t text[wide_capacity];
    bool ok;
    explicit WidePath(const char* utf8) : ok(to_wide(utf8, text, wide_capacity)) {}
};

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGBREAK, SIGABRT};
wchar_t pending_temporary[wide_capacity];

extern "C" void remove_temporary_and_die(int sig) {
    ::_wunlink(pending_temporary);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::size_t folder_length(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) return slash + 1;
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;  // "C:name" is in C:'s current folder
}

bool names_console_device(const wchar_t* path) { return _wcsicmp(path, L"NUL") == 0 || _wcsicmp(path, L"CON") == 0; }

}  // namespace

bool claim_standard_descriptors() {
    // The C library gives a Windows program descriptors 0 to 2 whether or
    // not it has standard handles, so no file can take their numbers; what
    // cannot be written shows as a failed write of the log.
    return true;
}

std::FILE* open_for_reading(const char* path) {
    const WidePath wide(path);
    return wide.ok ? ::_wfopen(wide.text, L"rb") : nullptr;
}

bool write_all(int fd, const char* data, std::size_t size) {
    if (fd < 0) return size == 0;
    while (size > 0) {
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        const int n = ::_write(fd, data, chunk);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Windows allocates a file's clusters as it is written and has no flush at
// a rename to avoid, so nothing is reserved.
bool reserve_file_space(int, std::uint64_t) { return false; }

bool set_file_size(int fd, std::uint64_t bytes) {
    if (bytes > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return ::_chsize_s(fd, static_cast<__int64>(bytes)) == 0;
}

bool close_file(int fd) { return ::_close(fd) == 0; }

bool query_file(const char* path, FileInfo& info) {
    info = FileInfo{};
    const WidePath wide(path);
    if (!wide.ok) return false;
    if (names_console_device(wide.text)) {
        info.kind = FileKind::device;
        info.writable = true;
        return true;
    }
    const DWORD attributes = ::GetFileAttributesW(wide.text);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) return false;  // a missing folder, no access
        info.kind = FileKind::missing;
        return true;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        info.kind = FileKind::directory;
        return true;
    }
    if (attributes & FILE_ATTRIBUTE_DEVICE) {
        info.kind = FileKind::device;
        info.writable = true;
        return true;
    }
    info.kind = FileKind::regular;
    // The read-only attribute is what refuses a write here.
    info.writable = !(attributes & FILE_ATTRIBUTE_READONLY);
    const HANDLE h = ::CreateFileW(wide.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION file{};
        if (::GetFileInformationByHandle(h, &file)) info.several_names = file.nNumberOfLinks > 1;
        ::CloseHandle(h);
    }
    return true;
}

bool resolve_links(const char* path, Path& resolved) {
    // A symbolic link at the output path is replaced by the file rather than
    // followed: creating links needs privileges on Windows, and the path's
    // own name is what the user sees.
    return resolved.assign(path);
}

int create_temporary_beside(const char* target, Path& temporary) {
    const std::string_view name = target;
    const std::size_t folder = folder_length(name);
    char candidate[max_path_bytes + 1];
    if (folder + 64 > max_path_bytes) return -1;
    std::memcpy(candidate, name.data(), folder);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(candidate + folder, 64, ".facetor-%lu-%u.tmp",
                      static_cast<unsigned long>(::GetCurrentProcessId()), attempt);
        if (!to_wide(candidate, pending_temporary, wide_capacity)) return -1;
        const int fd = ::_wopen(pending_temporary, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            for (int sig : cleanup_signals) std::signal(sig, remove_temporary_and_die);
            temporary.assign(candidate);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void release_temporary_guard() {
    for (int sig : cleanup_signals) std::signal(sig, SIG_DFL);
}

void give_attributes(int, const FileInfo&) {}  // no POSIX permission bits to keep

int open_in_place(const char* path) {
    const WidePath wide(path);
    if (!wide.ok) return -1;
    return ::_wopen(wide.text, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

ReplaceResult replace_file(const char* from, const char* to) {
    const WidePath wide_from(from), wide_to(to);
    if (!wide_from.ok || !wide_to.ok) return ReplaceResult::failed;
    if (::MoveFileExW(wide_from.text, wide_to.text, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return ReplaceResult::done;
    return ::GetLastError() == ERROR_NOT_SAME_DEVICE ? ReplaceResult::refused : ReplaceResult::failed;
}

void remove_file(const char* path) {
    const WidePath wide(path);
    if (wide.ok) ::_wunlink(wide.text);
}

void* allocate_zeroed(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void release_zeroed(void* block, std::size_t) {
    if (block != nullptr) ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace facetor::io
