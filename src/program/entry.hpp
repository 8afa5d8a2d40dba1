// SPDX-License-Identifier: MIT
// The one entry of every program of the toolset: what a process must do
// before its run and after it, done once.
//
//   int main(int argc, char** argv) { return facetor::program::enter(facetor_check, argc, argv); }
//
// Before the run: the standard descriptors are claimed (a closed standard
// output makes standard output a failed stream), a closed pipe and the file
// size limit become failed writes (EPIPE, EFBIG) instead of the end of the
// process, a failed allocation of the free store ends the process with
// "PROG: out of memory" and the program's failure status, and on Windows the
// wide-character command line becomes UTF-8 and the console shows UTF-8.
// A std::system_error out of the run (a thread the system would not start)
// is "PROG: CAUSE" and the failure status.
// After it: both streams are flushed; a standard output that could not be
// written in full is "PROG: standard output: CAUSE" and the failure status,
// and so is a standard error that could not (without a message: there is
// nowhere left to say it).
#pragma once

#include "io/byte_sink.hpp"
#include "program/programs.hpp"

namespace facetor::program {

// The standard streams of a run: consoles in static storage (their blocks
// need no memory, so even a run that has none left can still say so).  For
// facetor, whose every message is its log on standard output, both are the
// same console.
struct Streams {
    io::ByteSink& out;
    io::ByteSink& err;
};

// A program's run: its status from its command line (UTF-8, element 0 the
// program's path).  It need not flush its streams; the entry does.
using Run = int (*)(int argc, const char* const* argv, Streams streams);

// Runs `run` as program `id` (programs.hpp) and returns the process's status.
int enter(ProgramId id, Run run, int argc, char** argv);
#ifdef _WIN32
int enter(ProgramId id, Run run, int argc, wchar_t** argv);
#endif

}  // namespace facetor::program
