// SPDX-License-Identifier: MIT
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <pthread.h>
#include <sched.h>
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

}  // namespace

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
