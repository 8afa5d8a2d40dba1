// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <new>

#include "check/check_run.hpp"
#include "io/console.hpp"
#include "io/platform.hpp"

// facetor-check: what a conversion keeps and what it drops (check_run.hpp).
namespace {
facetor::io::Console out(1);
facetor::io::Console err(2);

// The report's memory (names, per-object records, texts) comes from the
// free store, and no allocation may throw: when one fails, the run ends here
// with its own message and status 2, through the consoles' static blocks,
// which need no memory.  What was reported so far goes out first.
void out_of_memory() {
    static_cast<void>(out.flush());
    err.print("facetor-check: out of memory\n");
    static_cast<void>(err.flush());
    std::_Exit(2);
}
}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
    std::set_new_handler(out_of_memory);
    const char* const* args = facetor::io::utf8_arguments(argc, argv);
    if (args == nullptr) return 2;
    return facetor::check::run_check(argc, args, out, err);
}
#else
int main(int argc, char** argv) {
    std::set_new_handler(out_of_memory);
    if (!facetor::io::claim_standard_descriptors()) out.fail();
    return facetor::check::run_check(argc, argv, out, err);
}
#endif
