// SPDX-License-Identifier: MIT
#include "check/check_run.hpp"

#include <string_view>
#include <vector>

#include "contents/contents.hpp"
#include "page/report_page.hpp"
#include "program/options.hpp"
#include "report/file_report.hpp"
#include "report/report_output.hpp"
#include "report/verdict.hpp"

namespace facetor::check {

using namespace facetor::report;
namespace {

// Turns the command line into one verdict over all files. The options land in locals of check_all,
// which then takes one of two paths: HTML gathers a row per file and writes the page at the end,
// while text and JSON write each report as it is made. Both keep the worst verdict so far, which
// gives the exit status. run_check flushes the streams afterwards and has the last word on that
// status.
enum Key { json_key, html_key, textures_key };

constexpr program::Option options[] = {
    {"json", 0, "",
     "Writes one JSON document of every file's report (doc/facetor-check.schema.json) in place of the text.",
     json_key},
    {"html", 0, "", "Writes one self-contained HTML page, a row and a picture of the SMF per file.", html_key},
    {"textures", 0, "DIR",
     "Looks for the textures that materials name in DIR too, after the file's own folder (may be given again).",
     textures_key},
};

constexpr program::Usage usage = {
    "Usage: facetor-check [--json | --html] [--textures DIR]... [--] FILE.ase...\n",
    "Reads each ASE file as facetor would, writes nothing, and reports what the\n"
    "SMF will hold and what the conversion drops: one warning per kind of loss,\n"
    "with the line it starts at and a hint, a line per file, and what the file\n"
    "holds (objects, materials, textures found and missing, normals, colours,\n"
    "animation) beside what the SMF keeps of it.\n",
    options,
    "Exit status:\n"
    "  0  nothing is dropped from any file\n"
    "  1  a warning: something of a file is dropped\n"
    "  2  a file cannot be read, the report cannot be written, out of memory, or a\n"
    "     usage error\n",
};

int check_all(int argc, const char* const* argv, program::Streams streams) {
    io::ByteSink& out = streams.out;
    bool json = false, html = false;
    std::vector<const char*> files;
    std::vector<std::string> texture_folders;
    // A key that is neither textures_key nor json_key sets html, so a new option needs a branch of
    // its own here. Repeated --textures values add up in the order given.
    const auto take = [&](int key, const char* value) {
        if (key == textures_key)
            texture_folders.emplace_back(value);
        else
            (key == json_key ? json : html) = true;
        return true;
    };
    // A value here ends the run with that status before the first file is checked; without one,
    // the files and option locals are filled and the run goes on.
    if (const auto early = program::early_status(
            program::ProgramId::check,
            program::read_command_line(program::ProgramId::check, usage, argc, argv, take, files, streams)))
        return *early;
    // Tested after the whole line is read, so --json and --html clash in either order.
    if (files.empty() || (json && html)) {
        program::usage_error(program::ProgramId::check, usage,
                             files.empty() ? "no FILE.ase given" : "--json and --html do not go together", streams);
        return 2;
    }
    // Each file's report is written as soon as it is made, and dropped.
    Verdict verdict = Verdict::complete;
    if (html) {
        // The page is made from all rows at once, so they stay in memory until it is written.
        std::vector<page::PageRow> rows;
        for (const char* file : files) {
            rows.push_back(page::row_for_file(file, {}, texture_folders));
            verdict = worse(verdict, verdict_of(rows.back().report));
        }
        out.write(page::html_page(rows, "facetor-check"));
        return exit_status(verdict);
    }
    RunTotals totals;
    const auto to_out = [&](std::string_view piece) { out.write(piece); };
    if (json) out.write(json_begin);
    for (const char* file : files) {
        const contents::CheckedFile checked = contents::check_file(file, texture_folders);
        const FileReport& report = checked.report;
        verdict = worse(verdict, verdict_of(report));
        totals.add(report);
        if (json) {
            // totals.add has already counted this file, so the flag is true for the first file
            // alone; adding after this call would break that.
            write_json_file(report, totals.files == 1, to_out, contents::json_member(report, checked.contents));
        } else {
            write_text(report, to_out);
            out.write(contents::text_lines(report, checked.contents));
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

int run_check(int argc, const char* const* argv, program::Streams streams) {
    const int status = check_all(argc, argv, streams);
    // Output may sit in the buffer until this flush, so a failed write may show only now; it turns
    // even a 0 or 1 into 2.
    const bool written = streams.out.flush() == io::no_cause;
    static_cast<void>(streams.err.flush());  // the entry tells a failed error stream
    return written ? status : 2;
}

}  // namespace facetor::check
