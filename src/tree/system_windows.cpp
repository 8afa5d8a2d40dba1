// SPDX-License-Identifier: MIT
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <io.h>
#include <windows.h>

#include "tree/system.hpp"

namespace facetor::tree {
namespace {

std::atomic<int> arrived{0};

BOOL WINAPI note_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    int none = 0;
    arrived.compare_exchange_strong(none, SIGINT);
    return TRUE;  // handled: the process goes on and finishes what it holds
}

}  // namespace

unsigned available_processors() {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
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

void end_by_signal(int signal) {
    // What an unhandled Ctrl-C gives on Windows.
    std::_Exit(signal == SIGINT ? static_cast<int>(STATUS_CONTROL_C_EXIT) : 3);
}

}  // namespace facetor::tree
