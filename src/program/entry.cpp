// SPDX-License-Identifier: MIT
#include "program/entry.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>

#include "io/console.hpp"
#include "io/platform.hpp"

namespace facetor::program {
namespace {

// The process's own standard streams, one each, in static storage: 1 MiB
// blocks that no stack (`ulimit -s 1024`) and no failed allocation can take
// away.  They are the process's as its descriptors 1 and 2 are, not a run's.
io::Console standard_output(1);
io::Console standard_error(2);

// What the new-handler says and returns: the program's row, set once by
// enter() before anything can allocate.
const ProgramRow* running = nullptr;

io::ByteSink& error_stream(ProgramId id) {
    // facetor's log is its only stream: everything it says goes there.
    return id == ProgramId::facetor ? static_cast<io::ByteSink&>(standard_output) : standard_error;
}

// No allocation may throw into a run: when one fails, the run ends here with
// its own message and status, through the static consoles, which need no
// memory.  What was written so far goes out first.
void out_of_memory() {
    io::ByteSink& err = error_stream(running->id);
    static_cast<void>(standard_output.flush());
    err.print(running->name, ": out of memory\n");
    static_cast<void>(err.flush());
    std::_Exit(running->failure_status);
}

void prepare(const ProgramRow& row) {
    running = &row;
    std::set_new_handler(out_of_memory);
    // A reader of the output that quits, or an output past the file size
    // limit, is a failed write that the run reports, not the end of the
    // process: old files are kept and the cause is named.
    io::take_write_signals_as_errors();
}

// A stream that could not be written in full fails the run, whatever it
// did: its messages, or its output, are lost.  What was written through
// the C library's streams (facetor-tree's progress) counts too.
// Runs `run`; a resource the system would not give (a thread that cannot be
// started, std::system_error) ends it with the cause and the failure status
// rather than std::terminate's abort.
int guarded(const ProgramRow& row, Run run, int argc, const char* const* argv) {
    io::ByteSink& err = error_stream(row.id);
    try {
        return run(argc, argv, {standard_output, err});
    } catch (const std::system_error& e) {
        err.print(row.name, ": ", io::describe(io::cause_of(e.code())).c_str(), "\n");
        return row.failure_status;
    }
}

int finish(const ProgramRow& row, int status, bool output_closed) {
    io::ByteSink& err = error_stream(row.id);
    const bool stdio_output = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const io::Cause output = standard_output.flush();
    const bool written = output == io::no_cause && stdio_output;
    if (!written && &err != &standard_output) {
        err.print(row.name, ": standard output: ",
                  output_closed                ? "closed"
                  : output != io::no_cause ? io::describe(output).c_str()
                                               : "cannot be written",
                  "\n");
    }
    const bool stdio_errors = std::fflush(stderr) == 0 && std::ferror(stderr) == 0;
    const bool said = err.flush() == io::no_cause && stdio_errors;
    return written && said ? status : row.failure_status;
}

}  // namespace

int enter(ProgramId id, Run run, int argc, char** argv) {
    const ProgramRow& row = program_of(id);
    prepare(row);
    const bool output_closed = !io::claim_standard_descriptors();
    if (output_closed) standard_output.fail();
    const int status = guarded(row, run, argc, argv);
    return finish(row, status, output_closed);
}

#ifdef _WIN32
// The wide-character entry, so that paths outside the ANSI code page reach
// the program intact; inside it they are UTF-8, as on every other system,
// and the console is told so.
int enter(ProgramId id, Run run, int argc, wchar_t** argv) {
    const ProgramRow& row = program_of(id);
    prepare(row);
    const unsigned code_page = io::use_utf8_console();
    const bool output_closed = !io::claim_standard_descriptors();
    if (output_closed) standard_output.fail();
    const char* const* args = io::utf8_arguments(argc, argv);
    if (args == nullptr) out_of_memory();  // the one status of a command line that cannot be had
    const int status = finish(row, guarded(row, run, argc, args), output_closed);
    io::restore_console_output(code_page);
    return status;
}
#endif

}  // namespace facetor::program
