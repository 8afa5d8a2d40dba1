// SPDX-License-Identifier: MIT
// facetor-split and facetor-merge: an ASE file rewritten into ASE that facetor
// reads whole (split_run.hpp).  One entry for both programs; the build names
// the command (FACETOR_REWRITE_MERGE for facetor-merge).
#include "program/entry.hpp"
#include "split/split_run.hpp"

namespace {
#ifdef FACETOR_REWRITE_MERGE
constexpr auto command = facetor::split::Command::merge;
constexpr auto self = facetor::program::ProgramId::merge;
#else
constexpr auto command = facetor::split::Command::split;
constexpr auto self = facetor::program::ProgramId::split;
#endif

int run(int argc, const char* const* argv, facetor::program::Streams streams) {
    return facetor::split::run_rewrite(command, argc, argv, streams);
}
}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    return facetor::program::enter(self, run, argc, argv);
}
