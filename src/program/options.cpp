// SPDX-License-Identifier: MIT
#include "program/options.hpp"

#include <getopt.h>

#include <mutex>

#include "convert/convert.hpp"

namespace facetor::program {
namespace {

// Keys of the options every program has, outside any program's own.
constexpr int help_key = -100;
constexpr int version_key = -101;

constexpr Option common_options[] = {
    {"help", 'h', "", "Writes this text and ends with status 0.", help_key},
    {"version", 0, "", "Writes the program's name and version and ends with status 0.", version_key},
};

constexpr std::size_t meaning_column = 24;
constexpr std::size_t line_width = 79;

// "  -f, --format=FORMAT" and the meaning, its words wrapped at line_width
// from meaning_column on (on a line of its own when the option is longer).
void describe(std::string& text, const Option& o) {
    std::string head = "  ";
    if (o.short_name != 0) {
        head += '-';
        head += o.short_name;
        head += ", ";
    }
    head += "--";
    head += o.long_name;
    if (!o.value.empty()) {
        head += '=';
        head += o.value;
    }
    text += head;
    std::size_t column = head.size();
    if (column + 2 > meaning_column) {
        text += '\n';
        column = 0;
    }
    std::string meaning(o.meaning);
    if (o.from_table != nullptr) meaning += o.from_table();
    std::size_t at = 0;
    bool first = true;
    while (at < meaning.size()) {
        std::size_t end = meaning.find(' ', at);
        if (end == std::string::npos) end = meaning.size();
        const std::string_view word(meaning.data() + at, end - at);
        if (!first && column + 1 + word.size() > line_width) {
            text += '\n';
            column = 0;
            first = true;
        }
        if (first) {
            text.append(meaning_column - column, ' ');
            column = meaning_column;
        } else {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
        first = false;
        at = end + 1;
    }
    text += '\n';
}

void write_usage_error(const ProgramRow& row, const Usage& usage, std::string_view text, Streams streams) {
    streams.err.print(row.name, ": ", text, "\n", usage.synopsis, "Try '", row.name, " --help' for more.\n");
}

// getopt_long's state (optind, optarg, optopt) is the C library's own.
std::mutex getopt_lock;

}  // namespace

std::string help_text(const Usage& usage) {
    std::string text(usage.synopsis);
    text += usage.about;
    text += "\nOptions:\n";
    for (const Option& o : usage.options) describe(text, o);
    for (const Option& o : common_options) describe(text, o);
    text += '\n';
    text += usage.statuses;
    return text;
}

std::string version_text(ProgramId id) {
    return std::string(program_of(id).name) + " " + convert::version_text + "\n";
}

std::optional<int> early_status(ProgramId id, Parsed parsed) {
    switch (parsed) {
        case Parsed::run:
            break;
        case Parsed::done:
            return 0;
        case Parsed::usage_error:
            return program_of(id).failure_status;
    }
    return std::nullopt;
}

void usage_error(ProgramId id, const Usage& usage, std::string_view text, Streams streams) {
    write_usage_error(program_of(id), usage, text, streams);
}

Parsed read_command_line(ProgramId id, const Usage& usage, int argc, const char* const* argv,
                         const TakeOption& take, std::vector<const char*>& operands, Streams streams) {
    const ProgramRow& row = program_of(id);
    // The options of the table and the common ones, as getopt_long wants
    // them: NUL-terminated names and a short-option string.
    std::vector<const Option*> all;
    for (const Option& o : usage.options) all.push_back(&o);
    for (const Option& o : common_options) all.push_back(&o);
    std::vector<std::string> names;
    names.reserve(all.size());
    std::vector<option> long_options;
    // ':' first: a missing value is told apart from an unknown option.
    std::string short_options = ":";
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Option* o = all[i];
        names.emplace_back(o->long_name);
        long_options.push_back(
            {names.back().c_str(), o->value.empty() ? no_argument : required_argument, nullptr, static_cast<int>(i)});
        if (o->short_name != 0) {
            short_options += o->short_name;
            if (!o->value.empty()) short_options += ':';
        }
    }
    long_options.push_back({nullptr, 0, nullptr, 0});
    // getopt_long reorders its vector (options first); the caller's stays as it is.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);

    const std::lock_guard hold(getopt_lock);
    optind = 0;  // a fresh parse (glibc and mingw-w64 both start over at 0)
    opterr = 0;  // the messages are ours
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, args.data(), short_options.c_str(), long_options.data(), &index);
        if (c == -1) break;
        const Option* found = nullptr;
        if (c >= 0 && index >= 0 && c == index) {
            found = all[static_cast<std::size_t>(index)];
        } else if (c != '?' && c != ':') {
            for (const Option* o : all)
                if (o->short_name != 0 && o->short_name == c) found = o;
        }
        if (found == nullptr) {
            // A long option is named by its argument; a short one by its
            // letter (optopt), the argument being perhaps a cluster (-qx).
            const std::string_view last = args[static_cast<std::size_t>(optind - 1)];
            std::string named;
            if (last.starts_with("--")) {
                named = last.substr(0, last.find('='));
            } else {
                named = '-';
                named += static_cast<char>(optopt);
            }
            std::string text = c == ':' ? named : "unknown option ";
            text += c == ':' ? " needs a value" : named;
            write_usage_error(row, usage, text, streams);
            return Parsed::usage_error;
        }
        if (found->key == help_key) {
            streams.out.write(help_text(usage));
            return Parsed::done;
        }
        if (found->key == version_key) {
            streams.out.write(version_text(id));
            return Parsed::done;
        }
        if (!take(found->key, found->value.empty() ? nullptr : optarg)) return Parsed::usage_error;
    }
    for (int i = optind; i < argc; ++i) operands.push_back(args[static_cast<std::size_t>(i)]);
    return Parsed::run;
}

}  // namespace facetor::program
