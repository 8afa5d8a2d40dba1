// SPDX-License-Identifier: MIT
#include "check/check_run.hpp"
#include "io/console.hpp"
#include "io/platform.hpp"

// facetor-check: what a conversion keeps and what it drops (check_run.hpp).
namespace {
facetor::io::Console out(1);
facetor::io::Console err(2);
}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
    const char* const* args = facetor::io::utf8_arguments(argc, argv);
    if (args == nullptr) return 2;
    return facetor::check::run_check(argc, args, out, err);
}
#else
int main(int argc, char** argv) {
    if (!facetor::io::claim_standard_descriptors()) out.fail();
    return facetor::check::run_check(argc, argv, out, err);
}
#endif
