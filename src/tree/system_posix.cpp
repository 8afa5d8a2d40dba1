// SPDX-License-Identifier: MIT
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tree/system.hpp"

namespace facetor::tree {
namespace {

// Written by the signal-taking thread, read by the run.  The one piece of
// process-wide state: a signal is the whole process's business.
std::atomic<int> arrived{0};

// The interrupts that this process heeds: those it was not started with
// ignored (nohup's SIGHUP stays ignored).  Computed once, before any thread.
sigset_t interrupts() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&set, sig);
    }
    return set;
}

bool is_temporary_name(std::string_view name) {
    constexpr std::string_view prefix = ".facetor-";
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    for (const char c : name.substr(prefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Every file some process of this user holds open, as device and inode.
std::set<std::pair<dev_t, ino_t>> open_files() {
    std::set<std::pair<dev_t, ino_t>> held;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return held;
    while (const dirent* p = ::readdir(proc)) {
        if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
        const std::string fds = std::string("/proc/") + p->d_name + "/fd";
        DIR* dir = ::opendir(fds.c_str());
        if (dir == nullptr) continue;  // gone, or another user's
        while (const dirent* f = ::readdir(dir)) {
            struct stat st {};
            if (f->d_name[0] != '.' && ::stat((fds + "/" + f->d_name).c_str(), &st) == 0)
                held.emplace(st.st_dev, st.st_ino);
        }
        ::closedir(dir);
    }
    ::closedir(proc);
    return held;
}

}  // namespace

bool file_times(const std::string& path, FileTimes& times) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    times.size = static_cast<std::uint64_t>(st.st_size);
    times.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    times.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

bool folder_id(const std::string& path, FolderId& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

bool is_other_than_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool read_regular_file(const std::string& path, std::uint64_t max_bytes, std::string& text, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        why = std::string("cannot be read: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        ok = false;
    } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        why = "is larger than " + std::to_string(max_bytes) + " bytes";
        ok = false;
    }
    if (ok) {
        text.clear();
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        // No more than fstat gave: a file that grows while it is read is not read without end.
        while (ok && got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = std::string("cannot be read: ") + std::strerror(errno);
                ok = false;
            } else if (n == 0) {
                text.resize(got);
                break;
            } else {
                got += static_cast<std::size_t>(n);
            }
        }
    }
    ::close(fd);
    return ok;
}

void remove_abandoned_temporaries(const std::vector<std::string>& folders) {
#ifdef __linux__
    struct Candidate {
        std::string path;
        dev_t dev;
        ino_t ino;
    };
    std::vector<Candidate> found;
    for (const std::string& folder : folders) {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) continue;
        while (const dirent* d = ::readdir(dir)) {
            if (!is_temporary_name(d->d_name)) continue;
            const std::string path = folder + "/" + d->d_name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
                found.push_back({path, st.st_dev, st.st_ino});
        }
        ::closedir(dir);
    }
    if (found.empty()) return;
    // Only once some are found: a look at every process costs.
    const auto held = open_files();
    for (const Candidate& c : found)
        if (held.count({c.dev, c.ino}) == 0) ::unlink(c.path.c_str());
#else
    (void)folders;
#endif
}

unsigned available_processors() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

bool error_is_terminal() { return ::isatty(2) == 1; }

void hold_interrupts() {
    static std::once_flag once;  // one signal-taking thread however often it is called
    std::call_once(once, [] {
        const sigset_t wanted = interrupts();
        sigset_t held = wanted;
        // A closed pipe on standard error then fails the write instead of ending the run.
        sigaddset(&held, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
        std::thread([wanted] {
            for (;;) {
                int sig = 0;
                if (::sigwait(&wanted, &sig) != 0) continue;
                int none = 0;
                arrived.compare_exchange_strong(none, sig);
            }
        }).detach();
    });
}

int interrupt_signal() { return arrived.load(); }

void end_by_signal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);  // not reached: the signal ends the process
}

}  // namespace facetor::tree
