// SPDX-License-Identifier: MIT
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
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

// The signal guard, as on POSIX: a slot per temporary file that exists,
// which the handler reads without allocating.  Free, taken or armed.
enum SlotState : int { slot_free, slot_taken, slot_armed };

struct GuardSlot {
    std::atomic<int> state{slot_free};
    wchar_t name[wide_capacity];
};

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGBREAK, SIGABRT};

struct SignalGuard {
    GuardSlot slots[max_pending_temporaries];
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    int slots_taken = 0;  // under `lock`
    bool installed[std::size(cleanup_signals)];
};

SignalGuard signal_guard;

extern "C" void remove_temporaries_and_die(int sig) {
    for (GuardSlot& slot : signal_guard.slots)
        if (slot.state.load(std::memory_order_acquire) == slot_armed) ::_wunlink(slot.name);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void lock_guard() {
    while (signal_guard.lock.test_and_set(std::memory_order_acquire)) {
    }
}
void unlock_guard() { signal_guard.lock.clear(std::memory_order_release); }

// Called under `lock` for the first slot taken (or keeper).
void install_handlers() {
    // Only where the default action is in force: a handler of the
    // caller's own stays.
    for (std::size_t k = 0; k < std::size(cleanup_signals); ++k) {
        const auto previous = std::signal(cleanup_signals[k], remove_temporaries_and_die);
        signal_guard.installed[k] = previous == SIG_DFL;
        if (!signal_guard.installed[k] && previous != SIG_ERR) std::signal(cleanup_signals[k], previous);
    }
}

void keep_handlers() {
    lock_guard();
    if (signal_guard.slots_taken++ == 0) install_handlers();
    unlock_guard();
}

void drop_handlers() {
    lock_guard();
    if (--signal_guard.slots_taken == 0)
        for (std::size_t k = 0; k < std::size(cleanup_signals); ++k)
            if (signal_guard.installed[k]) std::signal(cleanup_signals[k], SIG_DFL);
    unlock_guard();
}

int take_slot() {
    for (int i = 0; i < max_pending_temporaries; ++i) {
        int expected = slot_free;
        if (!signal_guard.slots[i].state.compare_exchange_strong(expected, slot_taken, std::memory_order_acq_rel))
            continue;
        keep_handlers();
        return i;
    }
    return -1;
}

void free_slot(int slot) {
    signal_guard.slots[slot].state.store(slot_taken, std::memory_order_release);
    drop_handlers();
    signal_guard.slots[slot].state.store(slot_free, std::memory_order_release);
}

std::size_t folder_length(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) return slash + 1;
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;  // "C:name" is in C:'s current folder
}

bool names_console_device(const wchar_t* path) { return _wcsicmp(path, L"NUL") == 0 || _wcsicmp(path, L"CON") == 0; }

// The C runtime's errno for the latest Windows error.
Cause from_windows_error(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return system_cause(ENOENT);
        case ERROR_ACCESS_DENIED:
            return system_cause(EACCES);
        case ERROR_NOT_SAME_DEVICE:
            return system_cause(EXDEV);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return system_cause(ENOSPC);
        case ERROR_SHARING_VIOLATION:  // open in another program: not to be written through either
        case ERROR_LOCK_VIOLATION:
            return system_cause(EACCES);
        case ERROR_FILENAME_EXCED_RANGE:
            return system_cause(ENAMETOOLONG);
        default:
            return system_cause(EIO);
    }
}

}  // namespace

CauseText describe(Cause cause) {
    CauseText out{};
    if (::strerror_s(out.text, sizeof out.text, system_number(cause)) != 0) std::strcpy(out.text, "Unknown error");
    return out;
}

bool claim_standard_descriptors() {
    // The C library gives a Windows program descriptors 0 to 2 whether or
    // not it has standard handles, so no file can take their numbers; what
    // cannot be written shows as a failed write of the log.
    return true;
}

// Windows has neither SIGPIPE nor SIGXFSZ: writes to a closed pipe already fail.
void take_write_signals_as_errors() {}

unsigned use_utf8_console() {
    const UINT previous = ::GetConsoleOutputCP();
    if (previous == 0 || !::SetConsoleOutputCP(CP_UTF8)) return 0;
    return previous;
}

void restore_console_output(unsigned code_page) {
    if (code_page != 0 && code_page != CP_UTF8) ::SetConsoleOutputCP(code_page);
}

Cause open_for_reading(const char* path, std::FILE*& file) {
    file = nullptr;
    const WidePath wide(path);
    if (!wide.ok) return system_cause(EINVAL);
    file = ::_wfopen(wide.text, L"rb");
    return file != nullptr ? no_cause : errno_cause();
}

Cause read_descriptor(int fd, char* data, std::size_t size, std::size_t& got) {
    got = 0;
    const int n = ::_read(fd, data, static_cast<unsigned>(size < (1u << 30) ? size : (1u << 30)));
    if (n < 0) return errno_cause();
    got = static_cast<std::size_t>(n);
    return no_cause;
}

Cause read_some(std::FILE* file, char* data, std::size_t size, std::size_t& got) {
    errno = 0;
    got = std::fread(data, 1, size, file);
    if (got == 0 && std::ferror(file) != 0) return errno_cause();
    return no_cause;
}

Cause read_at(int fd, char* data, std::size_t size, std::uint64_t offset, std::size_t& got) {
    got = 0;
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return system_cause(EOVERFLOW);
    if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return errno_cause();
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int n = ::_read(fd, data, chunk);
    if (n < 0) return errno_cause();
    got = static_cast<std::size_t>(n);
    return no_cause;
}

Cause write_all(int fd, const char* data, std::size_t size) {
    if (fd < 0) return size == 0 ? no_cause : system_cause(EBADF);
    while (size > 0) {
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        const int n = ::_write(fd, data, chunk);
        if (n < 0) return errno_cause();
        if (n == 0) return system_cause(ENOSPC);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return no_cause;
}

// Windows allocates a file's clusters as it is written and has no flush at
// a rename to avoid, so nothing is reserved.
Cause reserve_file_space(int, std::uint64_t) { return system_cause(EOPNOTSUPP); }
Cause reserve_space_in_place(int, std::uint64_t) { return no_cause; }

Cause set_file_size(int fd, std::uint64_t bytes) {
    if (bytes > static_cast<std::uint64_t>(INT64_MAX)) return system_cause(EFBIG);
    return system_cause(::_chsize_s(fd, static_cast<__int64>(bytes)));  // 0 or the errno value
}

Cause close_file(int fd) { return ::_close(fd) == 0 ? no_cause : errno_cause(); }

Cause query_file(const char* path, FileInfo& info) {
    info = FileInfo{};
    const WidePath wide(path);
    if (!wide.ok) return system_cause(EINVAL);
    if (names_console_device(wide.text)) {
        info.kind = FileKind::device;
        info.writable = true;
        return no_cause;
    }
    const DWORD attributes = ::GetFileAttributesW(wide.text);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return from_windows_error(error);  // a missing folder, no access
        info.kind = FileKind::missing;
        return no_cause;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        info.kind = FileKind::directory;
        return no_cause;
    }
    if (attributes & FILE_ATTRIBUTE_DEVICE) {
        info.kind = FileKind::device;
        info.writable = true;
        return no_cause;
    }
    info.kind = FileKind::regular;
    // The read-only attribute is what refuses a write here.
    info.writable = !(attributes & FILE_ATTRIBUTE_READONLY);
    const HANDLE h = ::CreateFileW(wide.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION file{};
        if (::GetFileInformationByHandle(h, &file)) {
            info.several_names = file.nNumberOfLinks > 1;
            info.device = file.dwVolumeSerialNumber;
            info.inode = (static_cast<std::uint64_t>(file.nFileIndexHigh) << 32) | file.nFileIndexLow;
        }
        ::CloseHandle(h);
    }
    return no_cause;
}

Cause resolve_links(const char* path, Path& resolved) {
    // A symbolic link at the output path is replaced by the file rather than
    // followed: creating links needs privileges on Windows, and the path's
    // own name is what the user sees.
    return resolved.assign(path) ? no_cause : system_cause(ENAMETOOLONG);
}

Cause create_temporary(const char* target, TemporaryPlace place, Temporary& made) {
    made = Temporary{};
    char candidate[max_path_bytes + 1];
    std::size_t folder = 0;
    if (place == TemporaryPlace::beside) {
        const std::string_view name = target;
        folder = folder_length(name);
        if (folder + 64 > max_path_bytes) return system_cause(ENAMETOOLONG);
        std::memcpy(candidate, name.data(), folder);
    } else {
        wchar_t wide_folder[MAX_PATH + 1];
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, wide_folder);
        if (n == 0 || n > MAX_PATH || !to_utf8(wide_folder, candidate, max_path_bytes - 64))
            return system_cause(ENOENT);
        folder = std::strlen(candidate);
    }
    const int slot = take_slot();
    if (slot < 0) return system_cause(EAGAIN);
    wchar_t* wide = signal_guard.slots[slot].name;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(candidate + folder, 64, ".facetor-%lu-%u-%d.tmp",
                      static_cast<unsigned long>(::GetCurrentProcessId()), attempt, slot);
        signal_guard.slots[slot].state.store(slot_taken, std::memory_order_release);
        if (!to_wide(candidate, wide, wide_capacity)) break;
        signal_guard.slots[slot].state.store(slot_armed, std::memory_order_release);
        const int fd = ::_wopen(wide, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            made.fd = fd;
            made.slot = slot;
            static_cast<void>(made.name.assign(candidate));  // its length was checked above
            return no_cause;
        }
        if (errno != EEXIST) {
            const Cause cause = errno_cause();
            free_slot(slot);
            return cause;
        }
    }
    free_slot(slot);
    return system_cause(EEXIST);
}

void release_temporary_guard(int slot) {
    if (slot < 0 || slot >= max_pending_temporaries) return;
    free_slot(slot);
}

// Windows' C runtime has no way to hold signals back; a console control
// event during a copy into a file with several names ends the copy.
SignalGuardKeeper::SignalGuardKeeper() { keep_handlers(); }
SignalGuardKeeper::~SignalGuardKeeper() { drop_handlers(); }

SignalHold::SignalHold() : previous_{} {}
SignalHold::~SignalHold() {}

void give_attributes(int, const FileInfo&, std::uint32_t) {}  // no POSIX permission bits to keep

Cause open_in_place(const char* path, bool truncate, int& fd) {
    fd = -1;
    const WidePath wide(path);
    if (!wide.ok) return system_cause(EINVAL);
    fd = ::_wopen(wide.text, _O_WRONLY | _O_CREAT | (truncate ? _O_TRUNC : 0) | _O_BINARY, _S_IREAD | _S_IWRITE);
    return fd >= 0 ? no_cause : errno_cause();
}

// A second descriptor would keep the temporary file open during its rename,
// which Windows then refuses: none, and a refused rename reads the file back
// by its name.
int duplicate_descriptor(int) { return -1; }

Cause replace_file(const char* from, const char* to) {
    const WidePath wide_from(from), wide_to(to);
    if (!wide_from.ok || !wide_to.ok) return system_cause(EINVAL);
    if (::MoveFileExW(wide_from.text, wide_to.text, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return no_cause;
    return from_windows_error(::GetLastError());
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

bool clear_block(void* block, std::size_t bytes) {
    // Decommitted and committed again: the pages read as zeros, and only
    // those touched cost anything.
    return block != nullptr && ::VirtualFree(block, bytes, MEM_DECOMMIT) &&
           ::VirtualAlloc(block, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

}  // namespace facetor::io
