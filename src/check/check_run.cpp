// SPDX-License-Identifier: MIT
#include "check/check_run.hpp"

#include <new>
#include <string_view>
#include <vector>

#include "page/report_page.hpp"
#include "report/file_report.hpp"
#include "report/report_output.hpp"
#include "report/verdict.hpp"

namespace facetor::check {

using namespace facetor::report;
namespace {

constexpr const char* usage =
    "Usage: facetor-check [--json | --html] [--] FILE.ase...\n"
    "Reads each ASE file as facetor would, writes nothing, and reports what the\n"
    "SMF will hold and what the conversion drops.  --html: one self-contained\n"
    "HTML page with a picture of each SMF.  Status: 0 nothing dropped,\n"
    "1 warnings, 2 a file cannot be read or a usage error.\n";

int check_all(int argc, const char* const* argv, io::ByteSink& out, io::ByteSink& err) {
    bool json = false, html = false;
    bool options_end = false;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_end && arg == "--json") {
            json = true;
        } else if (!options_end && arg == "--html") {
            html = true;
        } else if (!options_end && (arg == "--help" || arg == "-h")) {
            out.print(usage);
            return 0;
        } else if (!options_end && arg == "--") {
            options_end = true;
        } else if (!options_end && arg.size() > 1 && arg.starts_with('-')) {
            err.print("facetor-check: unknown option ", arg, "\n", usage);
            return 2;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty() || (json && html)) {
        err.print(usage);
        return 2;
    }
    // Each file's report is written as soon as it is made, and dropped.
    Verdict verdict = Verdict::complete;
    if (html) {
        std::vector<page::PageRow> rows;
        for (const char* file : files) {
            rows.push_back(page::row_for_file(file, {}));
            verdict = worse(verdict, verdict_of(rows.back().report));
        }
        out.write(page::html_page(rows, "facetor-check"));
        return exit_status(verdict);
    }
    RunTotals totals;
    const auto to_out = [&](std::string_view piece) { out.write(piece); };
    if (json) out.write(json_begin);
    for (const char* file : files) {
        const FileReport report = check_ase_file(file);
        verdict = worse(verdict, verdict_of(report));
        totals.add(report);
        if (json) {
            write_json_file(report, totals.files == 1, to_out);
        } else {
            write_text(report, to_out);
        }
    }
    if (json) {
        out.write(json_end(true));
    } else if (files.size() > 1) {
        out.write(totals_line(totals));
    }
    return exit_status(verdict);
}

}  // namespace

int run_check(int argc, const char* const* argv, io::ByteSink& out, io::ByteSink& err) {
    int status;
    try {
        status = check_all(argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        err.print("facetor-check: out of memory\n");
        status = 2;
    }
    const bool written = out.flush() == io::no_cause;
    static_cast<void>(err.flush());
    return written ? status : 2;
}

}  // namespace facetor::check
