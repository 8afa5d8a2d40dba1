// SPDX-License-Identifier: MIT
#include "page/report_page.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

#include "facetor/facetor.hpp"
#include "io/output_file.hpp"
#include "text/utf8.hpp"

namespace facetor::page {
namespace {

using report::Outcome;

int status_rank(Outcome outcome) { return static_cast<int>(outcome); }  // worse is higher

std::string reference(unsigned code) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string r = "&#x";
    bool started = false;
    for (int shift = 20; shift >= 0; shift -= 4) {
        const unsigned d = (code >> shift) & 15;
        if (d != 0 || started || shift == 0) {
            r += digits[d];
            started = true;
        }
    }
    return r + ";";
}

// A relative path as a URL's path: every byte but letters, digits, "-._~"
// and '/' percent-encoded, so that '#', '?', '%' or a blank in a file name
// stay part of the name.
std::string url_path(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string url;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            url += c;
        } else {
            url += '%';
            url += digits[b >> 4];
            url += digits[b & 15];
        }
    }
    return url;
}

std::string count_text(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The objects whose faces the SMF does not hold, named.
std::vector<std::string> lost_objects(const report::FileReport& r) {
    std::vector<std::string> lost;
    for (std::size_t i = 0; i < r.objects.size(); ++i) {
        if (static_cast<int>(i) == r.faces_from || r.objects[i].faces <= 0) continue;
        lost.push_back(report::describe_object(r, static_cast<int>(i)) + ": " +
                       count_text(r.objects[i].faces, "face", "faces"));
    }
    return lost;
}

constexpr const char* style = R"(body{font-family:sans-serif;margin:1.5em;color:#222;background:#fff}
h1{font-size:1.4em}
table{border-collapse:collapse;width:100%}
th,td{border:1px solid #ccc;padding:.4em;vertical-align:top;text-align:left}
th{background:#eee}
tr.clean td.status{color:#1a7f37}
tr.warnings td.status{color:#b35900;font-weight:bold}
tr.unreadable td.status{color:#c01414;font-weight:bold}
td.file{font-family:monospace;word-break:break-all;max-width:20em}
ul{margin:0;padding-left:1.2em}
.kind{font-family:monospace;color:#555}
.hint{color:#555;font-style:italic}
.alarm{color:#c01414;font-weight:bold}
img{display:block}
)";

// Sorting without a network: reorders the rows by a data attribute (worst
// status or most faces lost first), the original order breaking ties.
constexpr const char* script = R"(document.querySelectorAll('button[data-key]').forEach(function (button) {
  button.addEventListener('click', function () {
    var key = button.getAttribute('data-key'), body = document.querySelector('#files tbody');
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var d = Number(b.getAttribute(key)) - Number(a.getAttribute(key));
      if (key === 'data-order') d = -d;  // the order given: first first; the others: most first
      return d || (Number(a.getAttribute('data-order')) - Number(b.getAttribute('data-order')));
    });
    rows.forEach(function (row) { body.appendChild(row); });
  });
});
)";

// A list of items (already HTML); a long one folded under a summary that
// counts them, so that a file of many warnings keeps its row short.
void list_html(std::string& html, const std::vector<std::string>& items, const char* one, const char* many,
               const char* css_class) {
    if (items.empty()) return;
    constexpr std::size_t shown = 4;
    const bool fold = items.size() > shown;
    if (fold)
        html += "<details><summary>" + count_text(static_cast<std::int64_t>(items.size()), one, many) + "</summary>";
    else if (std::string_view(css_class) == "lost")
        html += "<p>Objects lost:</p>";
    html += std::string("<ul class=\"") + css_class + "\">\n";
    for (const std::string& item : items) html += "<li>" + item + "</li>\n";
    html += "</ul>\n";
    if (fold) html += "</details>\n";
}

void row_html(std::string& html, const PageRow& row, std::size_t order) {
    const report::FileReport& r = row.report;
    const std::int64_t lost = faces_lost(r);
    html += "<tr class=\"file-row ";
    html += report::outcome_name(r.outcome);
    html += "\" data-status=\"" + std::to_string(status_rank(r.outcome)) + "\" data-lost=\"" + std::to_string(lost) +
            "\" data-order=\"" + std::to_string(order) + "\">\n<td class=\"file\">";
    if (!row.link.empty()) {
        html += "<a href=\"" + url_path(row.link) + "\">" + html_escape(r.file) + "</a>";
    } else {
        html += html_escape(r.file);
    }
    html += "</td>\n<td class=\"status\">";
    html += report::outcome_name(r.outcome);
    if (!r.error.empty()) html += "<br>" + html_escape(r.error);
    html += "</td>\n<td class=\"faces\">" + std::to_string(r.faces_kept) + " of " + std::to_string(r.faces_announced);
    if (r.faces_zero_filled > 0)
        html += "<br><span class=\"alarm\">" + std::to_string(r.faces_zero_filled) + " written as zeros</span>";
    if (lost > 0) html += "<br>" + std::to_string(lost) + " lost";
    html += "<br>SMF: " + count_text(r.smf_vertices, "vertex", "vertices") + ", " +
            count_text(r.smf_faces, "face", "faces");
    html += "</td>\n<td class=\"warnings\">";
    std::vector<std::string> items;
    for (const report::Warning& w : r.warnings) {
        items.push_back("line " + std::to_string(w.line) + ": " + html_escape(w.text) + " <span class=\"kind\">[" +
                        html_escape(w.kind) + "]</span><br><span class=\"hint\">Hint: " +
                        html_escape(report::info_of(w.id).hint) + "</span>");
    }
    list_html(html, items, "warning", "warnings", "warnings");
    items.clear();
    for (const std::string& name : lost_objects(r)) items.push_back(html_escape(name));
    list_html(html, items, "object lost", "objects lost", "lost");
    html += "</td>\n<td class=\"picture\">";
    if (!row.picture_png.empty()) {
        html +=
            "<img class=\"mesh\" alt=\"picture of the SMF\" src=\"" + pictures::png_data_uri(row.picture_png) + "\">";
    } else {
        html += "no picture";
    }
    html += "</td>\n</tr>\n";
}

}  // namespace

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        switch (b) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                if (b < 0x20 || b == 0x7f) {
                    out += reference(b == 0x7f ? 0x2421u : 0x2400u + b);
                } else if (b < 0x80) {
                    out += static_cast<char>(b);
                } else if (const std::size_t n = facetor::text::utf8_sequence_length(text.substr(i)); n > 0) {
                    out += text.substr(i, n);
                    i += n;
                    continue;
                } else {
                    out += reference(b);
                }
        }
        ++i;
    }
    return out;
}

std::int64_t faces_lost(const report::FileReport& r) {
    const auto with_area = static_cast<std::int64_t>(r.faces_kept) - static_cast<std::int64_t>(r.faces_zero_filled);
    return std::max<std::int64_t>(static_cast<std::int64_t>(r.faces_announced) - std::max<std::int64_t>(with_area, 0),
                                  0);
}

namespace {

// The row's picture, drawn from the mesh of the run that made its report.
void draw(PageRow& row, const Conversion& run, const pictures::PictureOptions& options) {
    pictures::PictureOptions with_hints = options;
    with_hints.hints = pictures::hints_from(row.report);
    row.picture_png = pictures::png_picture(run.model, with_hints, &row.counts);
}

}  // namespace

PageRow row_for_file(const char* path, const pictures::PictureOptions& options) {
    char discard[io::ByteSink::min_capacity];
    io::ByteSink log(-1, discard, sizeof discard);
    log.fail();  // facetor's log is not wanted here
    const auto run = std::make_unique<Conversion>();
    ase::LoadResult loaded;
    PageRow row;
    row.report = report::check_and_load(*run, path, log, loaded);
    if (row.report.outcome != Outcome::unreadable && loaded.status == LoadStatus::complete) draw(row, *run, options);
    return row;
}

PageRow row_from_report(report::FileReport report, const pictures::PictureOptions& options) {
    PageRow row;
    row.report = std::move(report);
    if (row.report.outcome == Outcome::unreadable) return row;
    char discard[io::ByteSink::min_capacity];
    io::ByteSink log(-1, discard, sizeof discard);
    log.fail();  // facetor's log is not wanted here
    const auto run = std::make_unique<Conversion>();
    if (load_ase_file(*run, row.report.file.c_str(), log).status == LoadStatus::complete) draw(row, *run, options);
    return row;
}

std::string html_page(const std::vector<PageRow>& rows, std::string_view title) {
    std::int64_t announced = 0, kept = 0, zeros = 0, lost = 0, by_outcome[3] = {};
    for (const PageRow& row : rows) {
        announced += static_cast<std::int64_t>(row.report.faces_announced);
        kept += static_cast<std::int64_t>(row.report.faces_kept);
        zeros += static_cast<std::int64_t>(row.report.faces_zero_filled);
        lost += faces_lost(row.report);
        ++by_outcome[status_rank(row.report.outcome)];
    }
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
        "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n<title>";
    html += html_escape(title);
    html += "</title>\n<style>\n";
    html += style;
    html += "</style>\n</head>\n<body>\n<h1>" + html_escape(title) + "</h1>\n<p class=\"totals\">";
    html += count_text(static_cast<std::int64_t>(rows.size()), "file", "files") + ": " + std::to_string(by_outcome[0]) +
            " clean, " + std::to_string(by_outcome[1]) + " with warnings, " + std::to_string(by_outcome[2]) +
            " unreadable. Faces kept: " + std::to_string(kept) + " of " + std::to_string(announced) + " announced, " +
            std::to_string(zeros) + " of them written as zeros; " + std::to_string(lost) + " lost.</p>\n";
    html +=
        "<p>Sort: <button type=\"button\" data-key=\"data-status\">by status</button> "
        "<button type=\"button\" data-key=\"data-lost\">by faces lost</button> "
        "<button type=\"button\" data-key=\"data-order\">as given</button></p>\n";
    html +=
        "<table id=\"files\">\n<thead><tr><th>file</th><th>status</th><th>faces kept of announced</th>"
        "<th>warnings</th><th>picture</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) row_html(html, rows[i], i);
    html += "</tbody>\n</table>\n<script>\n";
    html += script;
    html += "</script>\n</body>\n</html>\n";
    return html;
}

bool write_report_page(const char* path, const std::vector<std::string>& files, std::string_view title,
                       const std::vector<std::string>& links) {
    std::vector<PageRow> rows;
    rows.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        rows.push_back(row_for_file(files[i].c_str(), {}));
        if (i < links.size()) rows.back().link = links[i];
    }
    return write_page_file(path, rows, title);
}

bool write_page_file(const char* path, const std::vector<PageRow>& rows, std::string_view title) {
    const std::string html = html_page(rows, title);
    io::OutputFile out;
    if (out.open(path) != io::no_cause) return false;
    out.expect(html.size());
    out.sink().write(html);
    return out.commit() == io::no_cause;
}

}  // namespace facetor::page
