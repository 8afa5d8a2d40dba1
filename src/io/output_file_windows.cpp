/*
 * Opens an output file on Windows and supplies the close, move and delete steps that finish or
 * drop it. Opening either writes the target in place or creates a new file in the target's folder,
 * whose path is then recorded for the signal handlers to delete. That path sits in one static
 * buffer, so one temporary file at a time can be guarded.
 */
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "io/output_file.hpp"
#include "io/output_file_platform.hpp"
#include "io/platform.hpp"

// The Windows form of the same promise: the SMF goes to a temporary file
// beside the target, and MoveFileExW puts it in place only once it is
// complete (MOVEFILE_WRITE_THROUGH: the move is on disk when it returns).

namespace facetor::io {
namespace {

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGBREAK};
wchar_t pending_temporary[32768];

extern "C" void remove_temporary_and_die(int sig) {
    ::_wunlink(pending_temporary);
    // The default action goes back first, so that the raise below ends the process instead of
    // running this handler again.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void guard_temporary(const std::wstring& path) {
    // The path, with its NUL, must be in the buffer before a handler is installed, since the
    // handler reads it at once.
    std::memcpy(pending_temporary, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    for (int sig : cleanup_signals) std::signal(sig, remove_temporary_and_die);
}


std::wstring directory_of(const std::wstring& path) {
    const auto slash = path.find_last_of(L"/\\");
    if (slash == std::wstring::npos) return L".";
    // A root keeps its slash: "C:\a.smf" has it at index 2 and gives "C:\", because "C:" alone
    // means the current folder of that drive.
    if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

}  // namespace

bool OutputFile::open(const char* path) {
    discard();
    target_ = path;
    const std::wstring wide = to_wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    bool replace;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return false;  // a missing folder, no access
        replace = true;
    } else {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
        replace = !(attributes & FILE_ATTRIBUTE_DEVICE);
    }
    if (_wcsicmp(wide.c_str(), L"NUL") == 0 || _wcsicmp(wide.c_str(), L"CON") == 0) replace = false;

    if (!replace) fd_ = ::_wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    const std::wstring dir = directory_of(wide);
    const std::wstring sep = (dir.back() == L'\\' || dir.back() == L'/') ? L"" : L"\\";
    // _O_EXCL refuses a name already taken, so EEXIST moves on to the next number, 0 to 99; other
    // errors end the search.
    for (unsigned attempt = 0; replace && attempt < 100 && fd_ < 0; ++attempt) {
        const std::wstring name = dir + sep + L".facetor-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(attempt) + L".tmp";
        fd_ = ::_wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd_ >= 0) {
            temporary_ = to_utf8(name.c_str());
            guard_temporary(name);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (fd_ < 0) return false;
    sink_ = std::make_unique<ByteSink>(fd_);
    return true;
}

void unguard_temporary() {
    for (int sig : cleanup_signals) std::signal(sig, SIG_DFL);
}

bool close_descriptor(int fd) { return ::_close(fd) == 0; }

bool move_over(const std::string& from, const std::string& to) {
    return ::MoveFileExW(to_wide(from).c_str(), to_wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void remove_path(const std::string& path) { ::_wunlink(to_wide(path).c_str()); }

}  // namespace facetor::io
