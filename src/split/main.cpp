// SPDX-License-Identifier: MIT
#include "io/console.hpp"
#include "io/platform.hpp"
#include "split/split_run.hpp"

// facetor-split and facetor-merge: an ASE file rewritten into ASE that facetor
// reads whole (split_run.hpp).  One entry for both programs; the build names
// the command (FACETOR_REWRITE_MERGE for facetor-merge).
namespace {
facetor::io::Console out(1);
facetor::io::Console err(2);
#ifdef FACETOR_REWRITE_MERGE
constexpr auto command = facetor::split::Command::merge;
#else
constexpr auto command = facetor::split::Command::split;
#endif
}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
    const char* const* args = facetor::io::utf8_arguments(argc, argv);
    if (args == nullptr) return 2;
    return facetor::split::run_rewrite(command, argc, args, out, err);
}
#else
int main(int argc, char** argv) {
    if (!facetor::io::claim_standard_descriptors()) out.fail();
    return facetor::split::run_rewrite(command, argc, argv, out, err);
}
#endif
