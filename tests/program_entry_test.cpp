// SPDX-License-Identifier: MIT
// The companions' command lines in the tests' process (program/options.hpp):
// options in any order, values attached or apart, clusters, "--",
// abbreviations, and the messages of an unknown option or a missing value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/byte_sink.hpp"
#include "program/options.hpp"

namespace facetor::program {
namespace {

// Runs read_command_line in the test process and checks what it reports through its result, its
// callback, its operand list and two text sinks. The parse helper builds an argument vector,
// records every accepted option as a short word in order, and returns the lot as a Parse that the
// tests compare whole. The keys below link the option table to that callback, so the table, the
// callback and the expected strings have to change together.
enum Key { flag_key, value_key, other_key };

// The second field is the short letter, and 0 there leaves --other with its long form only. A
// non-empty third field makes the option take a value and names it in the help, as in --value=V.
constexpr Option options[] = {
    {"flag", 'q', "", "A flag.", flag_key},
    {"value", 'v', "V", "A value.", value_key},
    {"other", 0, "", "Another flag.", other_key},
};
constexpr Usage usage = {"Usage: facetor-check [OPTION]... FILE...\n", "About.\n", options, "Exit status:\n"};

// Owns copies of everything, because the operand pointers a parse yields point into argument
// strings that are gone once parse returns.
struct Parse {
    Parsed parsed;
    std::string taken;  // "q", "v=X", "o" in order
    std::vector<std::string> operands;
    std::string out, err;
};

Parse parse(std::vector<std::string> args) {
    args.insert(args.begin(), "facetor-check");
    std::vector<const char*> argv;
    // The pointers are taken only after the program name has been inserted, since an insertion
    // moves the strings and would leave earlier pointers dangling.
    for (const std::string& a : args) argv.push_back(a.c_str());
    Parse p;
    std::string out_text, err_text;
    char out_block[io::ByteSink::min_capacity], err_block[io::ByteSink::min_capacity];
    io::ByteSink out(io::string_writer(out_text), out_block, sizeof out_block);
    io::ByteSink err(io::string_writer(err_text), err_block, sizeof err_block);
    std::vector<const char*> operands;
    // The value is turned into a string only for value_key, after the two flags have been ruled
    // out, because a flag may arrive with a null value. For -qvx it runs twice and builds "q",
    // then "q v=x". Returning false, as for the value "refused", rejects the option.
    const auto take = [&](int key, const char* value) {
        if (!p.taken.empty()) p.taken += ' ';
        p.taken += key == flag_key ? "q" : key == other_key ? "o" : "v=" + std::string(value);
        return std::string_view(value != nullptr ? value : "") != "refused";
    };
    p.parsed = read_command_line(ProgramId::check, usage, static_cast<int>(argv.size()), argv.data(), take, operands,
                                 {out, err});
    // Text can still sit in the sinks' blocks, so both are flushed before the strings are copied.
    static_cast<void>(out.flush());
    static_cast<void>(err.flush());
    for (const char* o : operands) p.operands.emplace_back(o);
    p.out = out_text;
    p.err = err_text;
    return p;
}

TEST(CommandLine, OptionsAndOperandsInAnyOrder) {
    struct Case {
        std::vector<std::string> args;
        std::string taken;
        std::vector<std::string> operands;
    };
    const Case cases[] = {
        {{"a", "-q", "b"}, "q", {"a", "b"}},
        {{"--value", "x", "a"}, "v=x", {"a"}},
        {{"--value=x", "a"}, "v=x", {"a"}},
        {{"-vx", "a"}, "v=x", {"a"}},
        {{"-qvx", "a"}, "q v=x", {"a"}},
        {{"-v", "-q"}, "v=-q", {}},  // a value may start with '-'
        {{"--oth", "--fl"}, "o q", {}},  // unambiguous abbreviations
        {{"a", "--", "-q", "--flag"}, "", {"a", "-q", "--flag"}},
        {{"-", "a"}, "", {"-", "a"}},  // "-" is an operand
    };
    for (const Case& c : cases) {
        const Parse p = parse(c.args);
        EXPECT_EQ(p.parsed, Parsed::run) << c.args[0] << p.err;
        EXPECT_EQ(p.taken, c.taken) << c.args[0];
        EXPECT_EQ(p.operands, c.operands) << c.args[0];
        EXPECT_EQ(p.err, "") << c.args[0];
    }
    // A fresh parse each time: the C library's state does not carry over.
    EXPECT_EQ(parse({"-q"}).taken, "q");
    EXPECT_EQ(parse({"-q"}).taken, "q");
}

TEST(CommandLine, UsageErrorsInOneForm) {
    const std::string tail = "\nUsage: facetor-check [OPTION]... FILE...\nTry 'facetor-check --help' for more.\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus", "a"}, "facetor-check: unknown option --bogus" + tail},
        {{"--bogus=1"}, "facetor-check: unknown option --bogus" + tail},
        {{"-x"}, "facetor-check: unknown option -x" + tail},
        {{"-qx"}, "facetor-check: unknown option -x" + tail},
        {{"a", "--value"}, "facetor-check: --value needs a value" + tail},
        {{"-v"}, "facetor-check: -v needs a value" + tail},
    };
    // The whole error text is compared, so a second message or a missing usage line fails too.
    for (const auto& [args, message] : cases) {
        const Parse p = parse(args);
        EXPECT_EQ(p.parsed, Parsed::usage_error) << args[0];
        EXPECT_EQ(p.err, message) << args[0];
        EXPECT_EQ(p.out, "") << args[0];
    }
    // A value the program refuses: its own message, and a usage error.
    EXPECT_EQ(parse({"-v", "refused"}).parsed, Parsed::usage_error);
    // The same usage error maps to 2 for one program and -1 for the other, and a parse that should
    // go on to run has no early status at all.
    EXPECT_EQ(early_status(ProgramId::check, Parsed::usage_error), 2);
    EXPECT_EQ(early_status(ProgramId::facetor, Parsed::usage_error), -1);
    EXPECT_EQ(early_status(ProgramId::check, Parsed::done), 0);
    EXPECT_EQ(early_status(ProgramId::check, Parsed::run), std::nullopt);
}

TEST(CommandLine, HelpAndVersionOnStandardOutput) {
    // The help request ends the parse before --bogus is reached, hence the empty error text.
    const Parse help = parse({"a", "--help", "--bogus"});
    EXPECT_EQ(help.parsed, Parsed::done);
    EXPECT_EQ(help.out, help_text(usage));
    EXPECT_EQ(help.err, "");
    // Every option of the table, wrapped, then the common ones and the statuses.
    EXPECT_EQ(help.out,
              "Usage: facetor-check [OPTION]... FILE...\nAbout.\n\nOptions:\n"
              "  -q, --flag            A flag.\n"
              "  -v, --value=V         A value.\n"
              "  --other               Another flag.\n"
              "  -h, --help            Writes this text and ends with status 0.\n"
              "  --version             Writes the program's name and version and ends with\n"
              "                        status 0.\n"
              "\nExit status:\n");
    EXPECT_EQ(parse({"-h"}).out, help.out);
    const Parse version = parse({"--version"});
    EXPECT_EQ(version.parsed, Parsed::done);
    EXPECT_EQ(version.out, version_text(ProgramId::check));
    // The prefix is 14 characters long, counting the space that parts the name from what follows.
    EXPECT_EQ(version.out.substr(0, 14), "facetor-check ");
}

}  // namespace
}  // namespace facetor::program
