// SPDX-License-Identifier: MIT
// libFuzzer entry for the report page.  Bytes that begin as the rows file
// facetor-tree keeps (DST/.facetor-pictures/rows, "facetor-page-rows 3")
// are that file, read back by parse_rows, as the tree reads what an earlier
// run (or anyone who can write DST) left;
// any other bytes are an ASE file, read in memory as facetor-check reads it
// (its picture's bytes a part of the input: the drawing is
// fuzz_pictures').  Either row, with names and a failure text
// taken from the input, goes into the page with the shell command and the
// escaping.  Any crash, sanitizer report, leak or hang is a bug; so is a
// page where the input's text made markup: the page holds as many script
// and style elements whatever the rows say.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "facetor/facetor.hpp"
#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"
#include "page/report_page.hpp"
#include "report/file_report.hpp"
#include "support.hpp"


namespace {

constexpr std::string_view rows_start = "facetor-page-rows 3\n";

std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The input's own text stands for the names that come from a user's
    // tree: a file name and a failure cause with anything in them.
    const std::string name(bytes.substr(0, std::min<std::size_t>(bytes.size(), 40)));
    facetor::page::PageRow row;
    if (bytes.starts_with(rows_start)) {
        std::map<std::string, facetor::page::PageRow> stored = facetor::page::parse_rows(bytes);
        if (stored.empty()) return 0;
        row = std::move(stored.begin()->second);
        row.report.file = name;
    } else {
        static facetor::Conversion run;
        std::string log;
        facetor::ase::LoadResult loaded{};
        row.report = facetor::fuzz::check_in_memory(run, bytes, name.c_str(), log, loaded);
        // The picture is only bytes in a data URI to the page, and its
        // drawing is fuzz_pictures' to fuzz: the input stands for it.
        row.picture_png = name;
        run.reset();
        if (size % 2 == 1) row.failed = name;
    }
    row.name = name;
    row.link = name;
    // The command names the file, quoted as a whole (after "./" when it
    // begins with '-').
    if (const std::string command = facetor::page::recovery_command(row.report);
        !command.empty() && command.find(facetor::page::shell_quote(row.report.file).substr(1)) == std::string::npos)
        std::abort();

    static const std::string empty_page = facetor::page::html_page({}, "fuzz");
    static const std::size_t scripts = occurrences(empty_page, "<script"), styles = occurrences(empty_page, "<style");
    const std::vector<facetor::page::PageRow> rows{row};
    const std::string html = facetor::page::html_page(rows, name);
    if (occurrences(html, "<script") != scripts || occurrences(html, "<style") != styles) std::abort();
    const std::string escaped = facetor::page::html_escape(bytes.substr(0, 256));
    if (escaped.find_first_of("<>\"'") != std::string::npos) std::abort();
    return 0;
}
