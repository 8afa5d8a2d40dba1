// SPDX-License-Identifier: MIT
// The report page: one HTML file for a set of ASE files, read at a glance.
// At the top one summary table (files per status, faces kept of announced,
// each warning kind with its count and its hint once), then a row per file
// of modest height: a thumbnail of what the SMF holds (opening large), the
// name (relative to the tree's source; the full path on hover), the status,
// the faces kept of announced, the warning kinds, for a file that loses
// something the one command that gets it back (ready to copy), and the
// details (each warning, the objects lost) folded.  The rows sort and
// filter (status, warning kind, name) in the page, without reloading.
//
// Offline: the page loads nothing from outside.  Its style and script are
// inline and a Content-Security-Policy forbids every other script (the
// page's own is allowed by its hash), style and source but images of the
// page's own folder and data URIs, so that even a page edited by hand stays
// offline.  It works opened straight from disk.  Two ways with pictures:
//  - facetor-check --html, which writes to standard output with nowhere
//    beside it for files: each picture inline (a data URI), shown small and
//    opening large in place when clicked;
//  - facetor-tree: each picture a file below DST/.facetor-pictures/, named
//    by the hash of the bytes converted and the program's version, referred
//    to by relative URL and loaded lazily; the page grows by a small row per
//    file, not by a picture.
//
// Every name and text that comes from an input file (file names, object
// names, warning texts that quote them) is untrusted and goes through
// html_escape: no markup or script from an input reaches the page.
//
//     std::vector<page::PageRow> rows;
//     for (const char* f : files) rows.push_back(page::row_for_file(f, {}));
//     std::string html = page::html_page(rows, "facetor-check");
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contents/contents.hpp"
#include "model/mesh_model.hpp"
#include "pictures/picture.hpp"
#include "report/file_report.hpp"

namespace facetor::page {

struct PageRow {
    report::FileReport report;  // report.file: the full path (hover, command)
    std::string name;           // shown: the path relative to the tree's source; empty: report.file
    std::string picture_png;    // PNG bytes of the picture, inline; empty: none or in files
    std::string picture_url, thumbnail_url;  // '/'-separated, relative to the page (percent-encoded there)
    std::string link;  // a '/'-separated path relative to the page, linked from the file's name (e.g. its SMF);
                       // empty: none
    std::string failed;  // not empty: the file was not converted, and why (facetor-tree's "failed")
    std::vector<std::string> objects_lost;  // "object "x" (line 2): 1 face", from the report
    pictures::PictureCounts counts;         // of an inline picture drawn for the row
    // What the file holds read by its braces, and what the SMF keeps of it
    // (contents/contents.hpp's phrases); empty: not read.
    std::vector<std::string> holds;
    std::string keeps;
};

// The row's `holds` and `keeps` from contents read for its report.
void take_contents(PageRow& row, const contents::Contents& contents);

// Reads `path` once, for facetor-check's report, the mesh as facetor
// loads it and the file's contents together (contents::check_file, its
// textures looked for in `texture_folders` too), and draws the picture from
// that mesh (with the report's hints, faces in their materials' colours):
// the picture shows the bytes the report describes.  Never throws for
// anything the file holds; out of memory is std::bad_alloc.
PageRow row_for_file(const char* path, const pictures::PictureOptions& options,
                     const std::vector<std::string>& texture_folders = {});

// The row of a file already checked: reads report.file once more for the
// picture (none when the report says it is unreadable or it cannot be read
// now).
PageRow row_from_report(report::FileReport report, const pictures::PictureOptions& options);

// The faces that the file announces and the SMF does not hold with their
// geometry: announced less kept, plus the kept ones written as zeros.
std::int64_t faces_lost(const report::FileReport& report);

// The one command that gets back what `report`'s file loses, shell-quoted
// for a POSIX shell: facetor-merge --repair keeps every object and reads
// face lines without their colon.  Empty when nothing is lost, or when
// what is lost is not the kind that facetor-merge gets back (a count that
// does not match its list, a texture table too small: their hints say
// what to do).
std::string recovery_command(const report::FileReport& report);

// `text` quoted for a POSIX shell: in single quotes, a quote within as '\''.
std::string shell_quote(std::string_view text);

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

// --- facetor-tree's page: each file's picture and row kept as files ---
//
// Below DST/.facetor-pictures/:
//   KEY.png      one picture per file converted (tree_picture_width x
//                tree_picture_height, drawn in the worker pool from the
//                mesh of the tree's one read), shown small in its row and
//                whole when opened.  KEY is the SHA-256 of the bytes
//                converted, the programs' version and the picture's form,
//                so two files of the same bytes share it;
//   rows         what the page shows of every file (figures, warnings,
//                objects lost), a few lines of text each, by KEY: one file
//                for the whole tree, read once by the next run;
//   rows.shard-K-of-N  the same for the files of one shard, which --join
//                reads (no input is read again).
// An up-to-date file then costs neither a parse nor a drawing on the next
// run, nor a file of its own to read.
inline constexpr const char* picture_folder = ".facetor-pictures";
inline constexpr int tree_picture_width = 240, tree_picture_height = 180;

// "<sha256>-<version>-p<width>", and "m" after it for a picture in the
// materials' colours (facetor-tree --contents); empty when `sha256` is
// empty (nothing converted).
std::string picture_key(std::string_view sha256, bool materials = false);

// Writes KEY.png under dst/.facetor-pictures/ (made as needed) from
// `model`, the mesh of the same read as `report`; without a model (nullptr)
// the file report.file is read once more for it (not when the report says
// it is unreadable).  Through the checked output file, so it is whole or
// not there; one already there is kept (its name says it is the same).
// Safe to call from several threads at once for different keys.  True when
// the picture is there afterwards.  Never throws for what the file holds;
// std::bad_alloc.
// `contents`, when given, colour the faces by their materials and add the
// parts the SMF does not keep, faintly.
bool store_picture(const std::filesystem::path& dst, std::string_view key, const report::FileReport& report,
                   const model::MeshModel* model, const contents::Contents* contents = nullptr);

// What a row keeps of a file's contents (its `holds` and `keeps`), as
// TreeFile::contents takes it.
std::string contents_note(const report::FileReport& report, const contents::Contents& contents);

// The rows of a rows file's text, by KEY, each with report.file empty and
// the picture's URL set when its picture was drawn; empty when the text is
// not all of one that this version wrote (cut short, edited, another
// version's): the page then makes its rows again.
std::map<std::string, PageRow> parse_rows(std::string_view text);

// The rows of every rows file under dst/.facetor-pictures/, by KEY (a key's
// row is the same in every file that holds it).
std::map<std::string, PageRow> stored_rows(const std::filesystem::path& dst);

// One file of facetor-tree's page.
struct TreeFile {
    std::string relative;                         // below SRC, '/'-separated: the name shown
    std::string path;                             // SRC joined with it: the hover and the command
    std::string link;                             // the output relative to DST; empty: none
    std::string key;                              // picture_key of the bytes converted; empty: not converted
    std::string failed;                           // not empty: why it was not converted
    const report::FileReport* report = nullptr;  // this run's check of it, if it was read
    // Asked only when the file's row is stored nowhere: whether the file may
    // be read again for it (empty: it may).  When not, the row says
    // `not_read_again`.
    std::function<bool()> may_read;
    std::string not_read_again;
    std::string contents;  // contents_note of this run's reading, if any
};

// "rows", or "rows.shard-K-of-N" for shard K of N (shard_count > 0).
std::string rows_file_name(int shard_index, int shard_count);

// Writes dst/.facetor-pictures/NAME (rows_file_name) with the row of every
// file that has a key: from its report, else from the rows stored under
// dst, else from reading the file again (when it may be read; its picture
// is drawn then too).  False when the file cannot be written.
bool write_tree_rows(const std::filesystem::path& dst, const std::vector<TreeFile>& files, std::string_view name);

// DST/index.html of these files, and the rows file "rows" of them (as
// write_tree_rows).  With `sweep` (a run of the whole tree, or --join), the
// files of .facetor-pictures/ that no row names are removed, and the
// shards' rows files with them ("rows" holds all their rows the page
// shows).  False when the page cannot be written.
bool write_tree_page(const std::filesystem::path& dst, const std::vector<TreeFile>& files, std::string_view title,
                     bool sweep);

}  // namespace facetor::page
