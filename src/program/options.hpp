// SPDX-License-Identifier: MIT
// The command lines of the five companion programs, through getopt_long
// (glibc's, and mingw-w64's on Windows), from one table of options per
// program.  The table is the parser's list and the --help text's both, so
// that no option is parsed without being described or described without
// being parsed.  Every program takes --help and --version here; options
// and operands may come in any order, and "--" ends the options.
// (facetor itself keeps its own command line: every argument a path.)
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program/entry.hpp"

namespace facetor::program {

struct Option {
    std::string_view long_name;  // "format" for --format
    char short_name;             // 'f' for -f; 0 for none
    std::string_view value;      // the value's name in --help ("FORMAT"); empty for an option without one
    std::string_view meaning;    // --help's text for it, one or more sentences (wrapped there)
    int key;                     // handed to the program's `take`
    // When set, what follows `meaning`: a list that comes from a table
    // (the formats, the views).  Made only for --help: the options need no
    // memory before the program's entry has set its out-of-memory handler.
    std::string (*from_table)() = nullptr;
};

// What --help says: the synopsis lines, what the program does, the options
// (from the table, then --help and --version), and the exit statuses.
struct Usage {
    std::string_view synopsis;  // "Usage: facetor-check [OPTION]... FILE.ase...", lines ending in '\n'
    std::string_view about;     // a paragraph, ending in '\n'
    std::span<const Option> options;
    std::string_view statuses;  // "Exit status:\n  0 ...\n"
};

// The whole --help text.
std::string help_text(const Usage& usage);

// What --version says: "facetor-check 1.5.0".
std::string version_text(ProgramId id);

enum class Parsed {
    run,          // the options were taken and the operands collected
    done,         // --help or --version was written: status 0
    usage_error,  // the message is written on the error stream: the program's failure status
};

// Takes one option: `value` is its value, null for an option without one.
// False after writing why on the error stream (a value it does not take).
using TakeOption = std::function<bool(int key, const char* value)>;

// Parses `argv` with getopt_long: each option of `usage.options` goes to
// `take` in the order given, the operands to `operands`.  An unknown option
// or a missing value is "PROG: unknown option -x" / "PROG: --format needs a
// value", then the synopsis and a hint of --help, on the error stream.
// getopt's state is the C library's: calls are one at a time (a lock).
[[nodiscard]] Parsed read_command_line(ProgramId id, const Usage& usage, int argc, const char* const* argv,
                                       const TakeOption& take, std::vector<const char*>& operands, Streams streams);

// The status a program ends with at once after read_command_line: 0 when
// --help or --version said all, the program's failure status (2) on a
// usage error; nullopt when the run goes on.
std::optional<int> early_status(ProgramId id, Parsed parsed);

// A usage error found after the options: "PROG: TEXT", the synopsis and the
// hint of --help, on the error stream.
void usage_error(ProgramId id, const Usage& usage, std::string_view text, Streams streams);

}  // namespace facetor::program
