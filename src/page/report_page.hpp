// SPDX-License-Identifier: MIT
// The report page: one self-contained HTML file for a set of ASE files,
// with the run's totals at the top and a row per file (status, faces kept of
// announced and how many of them are zeros, warnings with their hints, the
// objects lost, and the picture of what the SMF holds).
//
// Self-contained: no network, no external script, font or style.  The
// pictures are PNG data URIs, the style and the few lines of sorting script
// are inline, and a Content-Security-Policy in the page forbids loading
// anything else, so that even a page edited by hand stays offline.
//
// Every name and text that comes from an input file (file names, object
// names, warning texts that quote them) is untrusted and goes through
// html_escape: no markup or script from an input reaches the page.
//
//     std::vector<page::PageRow> rows;
//     for (const char* f : files) rows.push_back(page::row_for_file(f, {}));
//     std::string html = page::html_page(rows, "facetor-check");
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pictures/picture.hpp"
#include "report/file_report.hpp"

namespace facetor::page {

struct PageRow {
    report::FileReport report;
    std::string picture_png;  // PNG bytes of the picture; empty: none (the file could not be read)
    pictures::PictureCounts counts;
    std::string link;  // a '/'-separated path relative to the page, linked from the file's name (e.g. its SMF;
                       // percent-encoded in the page); empty: none
};

// Reads `path` once, for facetor-check's report and the mesh as facetor
// loads it together, and draws the picture from that mesh (with the
// report's hints): the picture shows the bytes the report describes.  Never
// throws for anything the file holds; out of memory is std::bad_alloc.
PageRow row_for_file(const char* path, const pictures::PictureOptions& options);

// The row of a file already checked: reads report.file once more for the
// picture (none when the report says it is unreadable or it cannot be read
// now).
PageRow row_from_report(report::FileReport report, const pictures::PictureOptions& options);

// The faces that the file announces and the SMF does not hold with their
// geometry: announced less kept, plus the kept ones written as zeros.
std::int64_t faces_lost(const report::FileReport& report);

// The page, UTF-8, LF line ends; the same rows give the same bytes.
std::string html_page(const std::vector<PageRow>& rows, std::string_view title);

// `text` as HTML text or attribute value: & < > " ' as references, valid
// UTF-8 as it is, every byte that is not part of valid UTF-8 as the
// character of that code (as in Latin-1, as facetor-check's JSON does), and
// control characters as their visible symbols (U+2400...).
std::string html_escape(std::string_view text);

// Writes html_page(rows, title) to `path` through the checked output file
// (an existing file is replaced only by a complete page).  False when the
// file cannot be written.
bool write_page_file(const char* path, const std::vector<PageRow>& rows, std::string_view title);

// The same for files not yet checked: a row_for_file each, with `links`
// (one per file, may be shorter) to the files written for them.
bool write_report_page(const char* path, const std::vector<std::string>& files, std::string_view title,
                       const std::vector<std::string>& links = {});

// facetor-tree's page (DST/index.html) from its PageHook, which hands over
// the destination, the manifest and the reports of the files read in the run:
//
//     hook.write_page = [](const std::filesystem::path& dst, const tree::Manifest&,
//                          const std::vector<report::FileReport>& reports) {
//         std::vector<page::PageRow> rows;
//         for (const report::FileReport& r : reports) rows.push_back(page::row_from_report(r, {}));
//         // rows[i].link: the SMF's path relative to dst, from the manifest's entry
//         page::write_page_file((dst / "index.html").string().c_str(), rows, "facetor-tree");
//     };

}  // namespace facetor::page
