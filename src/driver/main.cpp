// SPDX-License-Identifier: MIT
// facetor: the converter (conversion_run.hpp), through the programs' one
// entry (program/entry.hpp), which keeps its log, the one console, in
// static storage.  The run lives there too: a run needs no memory for its
// log or its texture table, so even one that finds no memory at all can
// say so.
#include "driver/conversion_run.hpp"
#include "program/entry.hpp"

namespace {
facetor::Conversion conversion;

int run(int argc, const char* const* argv, facetor::program::Streams streams) {
    return facetor::driver::run_conversion(argc, argv, conversion, streams.out);
}
}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    return facetor::program::enter(facetor::program::ProgramId::facetor, run, argc, argv);
}
