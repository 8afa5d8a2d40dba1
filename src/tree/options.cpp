// SPDX-License-Identifier: MIT
#include "tree/options.hpp"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "convert/convert.hpp"
#include "formats/format.hpp"

namespace facetor::tree {
namespace {

constexpr const char* usage_text =
    "usage: facetor-tree [options] SRC DST\n"
    "       facetor-tree --join DST\n"
    "options: -j N, --format smf|obj|ply|glb|gltf|smf-garland, --log, --on-drop convert|skip|stop,\n"
    "         --merge, --repair, --force, --shard K/N, --no-page, --quiet, --help, --version\n";

bool parse_count(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

bool parse_options(int argc, const char* const* argv, Options& o, bool& done) {
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view& v) {
            if (i + 1 >= argc) {
                say("facetor-tree: " + std::string(arg) + " wants a value\n");
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string_view v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            done = true;
            return true;
        } else if (arg == "--version") {
            std::printf("facetor-tree %s\n", convert::version_text);
            done = true;
            return true;
        } else if (arg == "-j" || arg == "--jobs" || arg.starts_with("-j")) {
            if (arg.size() > 2 && arg[1] == 'j') {
                v = arg.substr(2);
            } else if (!value(v)) {
                return false;
            }
            int n = 0;
            if (!parse_count(v, n) || n < 1) {
                say("facetor-tree: -j wants a number of threads, 1 or more\n");
                return false;
            }
            o.jobs = static_cast<unsigned>(n);
        } else if (arg == "--format") {
            if (!value(v)) return false;
            if (v != "smf" && !formats::parse_format_name(v)) {
                say("facetor-tree: unknown format " + std::string(v) + " (smf, " + formats::format_names_list() +
                    ")\n");
                return false;
            }
            o.run.format = std::string(v);
        } else if (arg == "--log") {
            o.run.log = true;
        } else if (arg == "--on-drop") {
            if (!value(v)) return false;
            if (v != "convert" && v != "skip" && v != "stop") {
                say("facetor-tree: --on-drop wants convert, skip or stop\n");
                return false;
            }
            o.run.on_drop = std::string(v);
        } else if (arg == "--merge") {
            if (o.run.rewrite != "repair") o.run.rewrite = "merge";
        } else if (arg == "--repair") {
            o.run.rewrite = "repair";
        } else if (arg == "--force") {
            o.force = true;
        } else if (arg == "--no-page") {
            o.page = false;
        } else if (arg == "--quiet" || arg == "-q") {
            o.quiet = true;
        } else if (arg == "--join") {
            o.join = true;
        } else if (arg == "--shard") {
            if (!value(v)) return false;
            const auto slash = v.find('/');
            int k = 0, n = 0;
            if (slash == std::string_view::npos || !parse_count(v.substr(0, slash), k) ||
                !parse_count(v.substr(slash + 1), n) || n < 1 || k < 1 || k > n) {
                say("facetor-tree: --shard wants K/N with 1 <= K <= N\n");
                return false;
            }
            o.run.shard_index = k;
            o.run.shard_count = n;
        } else if (arg == "--") {
            for (++i; i < argc; ++i) operands.emplace_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            say("facetor-tree: unknown option " + std::string(arg) + "\n" + usage_text);
            return false;
        } else {
            operands.emplace_back(arg);
        }
    }
    if (o.join) {
        if (operands.size() != 1) {
            say(usage_text);
            return false;
        }
        o.destination = operands[0];
        return true;
    }
    if (operands.size() != 2) {
        say(std::string(operands.size() > 2 ? "facetor-tree: one source folder and one destination folder, not " +
                                                  std::to_string(operands.size()) + " paths\n"
                                            : "") +
            usage_text);
        return false;
    }
    o.source = operands[0];
    o.destination = operands[1];
    return true;
}

void say(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace facetor::tree
