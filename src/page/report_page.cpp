// SPDX-License-Identifier: MIT
#include "page/report_page.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

#include "facetor/facetor.hpp"
#include "io/output_file.hpp"
#include "io/platform.hpp"
#include "page/page_script.hpp"
#include "text/utf8.hpp"

namespace facetor::page {
namespace fs = std::filesystem;
namespace {

using report::Outcome;

// The value is also used as an index: summary_html prints by_status[0] as clean, 1 as with
// warnings and 2 as unreadable. Outcome must keep that order and stay below 3, which rank_of gives
// to failed rows.
int status_rank(Outcome outcome) { return static_cast<int>(outcome); }  // worse is higher

// Builds a hexadecimal character reference from the top digit down, for codes of up to 24 bits.
std::string reference(unsigned code) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string r = "&#x";
    bool started = false;
    for (int shift = 20; shift >= 0; shift -= 4) {
        const unsigned d = (code >> shift) & 15;
        // Leading zeros are skipped until the first non-zero digit; the last digit is written in
        // any case, so code 0 still gives "&#x0;". 0x2409 skips two zeros, then keeps its inner
        // one: "&#x2409;".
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
        // char may be signed, so without the cast a byte from 0x80 up could turn negative and
        // index before the start of digits. 0xC3 gives 12 and 3, hence "%C3".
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

// Exactly 1 takes the singular, so zero reads as "0 faces".
std::string count_text(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The objects whose faces the SMF does not hold, named.
std::vector<std::string> lost_objects(const report::FileReport& r) {
    std::vector<std::string> lost;
    for (std::size_t i = 0; i < r.objects.size(); ++i) {
        // Skips the object the SMF's faces came from and those with no faces to lose. A negative
        // faces_from matches no index, so then each object with faces is listed.
        if (static_cast<int>(i) == r.faces_from || r.objects[i].faces <= 0) continue;
        lost.push_back(report::describe_object(r, static_cast<int>(i)) + ": " +
                       count_text(r.objects[i].faces, "face", "faces"));
    }
    return lost;
}

// The pointer goes into the static table and stays valid after the call. An unknown name gives
// nullptr, on which parse_record refuses the record.
const report::WarningKindInfo* kind_named(std::string_view name) {
    for (const report::WarningKindInfo& k : report::warning_kinds)
        if (name == k.name) return &k;
    return nullptr;
}

// The status a row is filtered by: the check's outcome, or "failed".
std::string status_of(const PageRow& row) {
    // The word does three jobs: it is the row's class, which the style sheet colours, its
    // data-status, and the text of an option in controls_html. Changing one means changing all of
    // them.
    return row.failed.empty() ? report::outcome_name(row.report.outcome) : "failed";
}
// Failed rows rank above unreadable ones whatever outcome their report holds; 3 is the last index
// of by_status in summary_html.
int rank_of(const PageRow& row) { return row.failed.empty() ? status_rank(row.report.outcome) : 3; }

// Each warning kind of a row with how many times it comes, in the table's order.
std::vector<std::pair<const report::WarningKindInfo*, std::int64_t>> kinds_of(const report::FileReport& r) {
    // The map both counts and sorts: its keys are the kinds' enum values, in ascending order.
    std::map<int, std::int64_t> by;
    for (const report::Warning& w : r.warnings) ++by[static_cast<int>(w.id)];
    std::vector<std::pair<const report::WarningKindInfo*, std::int64_t>> kinds;
    // The id is used as an index, so warning_kinds must hold each kind at the position of its enum
    // value. The pointers refer to the table and not to the report.
    for (const auto& [id, n] : by) kinds.emplace_back(&report::warning_kinds[id], n);
    return kinds;
}

// Rows from the 501st on are hidden as long as the table lacks the class "scripted"; html_page
// adds a noscript rule that shows them where scripts are off. The classes clean, warnings,
// unreadable and failed are the words status_of returns.
constexpr const char* style = R"(body{font-family:sans-serif;margin:1em 1.5em;color:#222;background:#fff;font-size:15px}
h1{font-size:1.3em;margin:.2em 0 .6em}
table{border-collapse:collapse}
th,td{border:1px solid #ccc;padding:.3em .5em;vertical-align:top;text-align:left}
th{background:#eee}
table.summary{margin-bottom:1em}
table.summary td.n{text-align:right}
#files{width:100%;table-layout:fixed}
#files th:nth-child(1){width:130px}
#files th:nth-child(2){width:26%}
#files th:nth-child(3){width:7em}
#files th:nth-child(4){width:9em}
#files td{vertical-align:middle}
#files:not(.scripted) tbody tr:nth-child(n+501){display:none}
#files td.picture{width:128px;padding:2px}
img.mesh{display:block;width:120px;height:90px;background:#f4f4f4}
img.mesh.inline{cursor:zoom-in}
img.mesh.inline.large{width:auto;height:auto;max-width:100%;cursor:zoom-out}
td.file{font-family:monospace;overflow-wrap:break-word;min-width:16em;max-width:30em}
td.file .smf{color:#666;font-family:sans-serif;font-size:.85em}
.clean .status{color:#1a7f37}
.warnings .status{color:#b35900;font-weight:bold}
.unreadable .status,.failed .status{color:#c01414;font-weight:bold}
td.faces{white-space:nowrap}
.alarm{color:#c01414;font-weight:bold}
.kind{font-family:monospace;background:#f3f3f3;border:1px solid #ddd;border-radius:3px;padding:0 .3em;margin-right:.3em;white-space:nowrap}
code.fix{display:inline-block;margin:.3em 0;padding:.15em .4em;background:#f6f8fa;border:1px solid #ccd;border-radius:3px;user-select:all;overflow-wrap:anywhere}
details{margin-top:.2em}
details ul{margin:.2em 0;padding-left:1.2em}
.controls{margin:.6em 0}
.controls label{margin-right:1em}
#shown{color:#555}
)";

// The figures overlap: faces written as zeros count as kept and as lost too. With 100 announced,
// 90 kept and 5 of those zeros, the cell reads "90 of 100", "5 written as zeros" and "15 lost".
void figures_html(std::string& html, const report::FileReport& r) {
    const std::int64_t lost = faces_lost(r);
    html += std::to_string(r.faces_kept) + " of " + std::to_string(r.faces_announced);
    if (r.faces_zero_filled > 0)
        html += "<br><span class=\"alarm\">" + std::to_string(r.faces_zero_filled) + " written as zeros</span>";
    if (lost > 0) html += "<br><span class=\"alarm\">" + std::to_string(lost) + " lost</span>";
}

// A stored picture file wins over PNG bytes held in the row. Rows read by parse_rows carry URLs,
// while rows made by row_for_file carry bytes, which go into the page itself as a data URI.
void picture_html(std::string& html, const PageRow& row) {
    if (!row.thumbnail_url.empty()) {
        html += "<a href=\"" + url_path(row.picture_url) + "\"><img class=\"mesh\" alt=\"picture of the SMF\" src=\"" +
                url_path(row.thumbnail_url) + "\" loading=\"lazy\" width=\"160\" height=\"120\"></a>";
    } else if (!row.picture_png.empty()) {
        html += "<img class=\"mesh inline\" alt=\"picture of the SMF\" title=\"click: larger\" src=\"" +
                pictures::png_data_uri(row.picture_png) + "\">";
    } else {
        html += "no picture";
    }
}

// Writes one table row. Its data attributes repeat status, rank, faces lost, position, name and
// kinds in plain form, so that filtering and sorting need not parse the visible cells; they serve
// the controls written by controls_html.
void row_html(std::string& html, const PageRow& row, std::size_t order) {
    const report::FileReport& r = row.report;
    // Both sides are lvalues of the row, so the reference binds to one of them without a copy. A
    // row with no name of its own goes by the report's file path.
    const std::string& name = row.name.empty() ? r.file : row.name;
    const std::string status = status_of(row);
    // Each name has a blank on both sides, the first one included, so a search for a name with its
    // blanks finds whole names and not a part of a longer one.
    std::string kinds = " ";
    for (const auto& [k, n] : kinds_of(r)) kinds += std::string(k->name) + " ";
    html += "<tr class=\"file-row " + status + "\" data-status=\"" + status + "\" data-rank=\"" +
            std::to_string(rank_of(row)) + "\" data-lost=\"" + std::to_string(faces_lost(r)) + "\" data-order=\"" +
            std::to_string(order) + "\" data-name=\"" + html_escape(name) + "\" data-kinds=\"" + kinds + "\">\n";
    html += "<td class=\"picture\">";
    picture_html(html, row);
    html += "</td>\n<td class=\"file\" title=\"" + html_escape(r.file) + "\">";
    if (!row.link.empty())
        html += "<a href=\"" + url_path(row.link) + "\">" + html_escape(name) + "</a>";
    else
        html += html_escape(name);
    // A failed or unreadable row has no SMF to give figures for.
    if (row.failed.empty() && r.outcome != Outcome::unreadable)
        html += "<div class=\"smf\">SMF: " + count_text(r.smf_vertices, "vertex", "vertices") + ", " +
                count_text(r.smf_faces, "face", "faces") + "</div>";
    html += "</td>\n<td class=\"status\">" + status;
    // The reason for a failure takes precedence over the report's error; at most one of them is
    // shown.
    if (!row.failed.empty())
        html += "<br>" + html_escape(row.failed);
    else if (!r.error.empty())
        html += "<br>" + html_escape(r.error);
    html += "</td>\n<td class=\"faces\">";
    if (row.failed.empty()) figures_html(html, r);
    html += "</td>\n<td class=\"what\">";
    // The two escaped bytes are the multiplication sign in UTF-8. A kind that comes three times is
    // followed by a blank, that sign and 3; one that comes once stands without a count.
    for (const auto& [k, n] : kinds_of(r))
        html += "<span class=\"kind\">" + std::string(k->name) + (n > 1 ? " \xc3\x97" + std::to_string(n) : "") +
                "</span>";
    if (const std::string command = recovery_command(r); !command.empty())
        html += "<br><code class=\"fix\" title=\"the command that gets the rest back\">" + html_escape(command) +
                "</code>";
    // The first phrase is the visible summary, so the list starts at index 1 and ends with what
    // the SMF keeps. The holds.empty() test is what makes front() valid here.
    if (!row.holds.empty()) {
        html += "<details class=\"holds\"><summary>holds " + html_escape(row.holds.front()) +
                "</summary><ul>\n";
        for (std::size_t i = 1; i < row.holds.size(); ++i) html += "<li>" + html_escape(row.holds[i]) + "</li>\n";
        html += "<li>the SMF keeps " + html_escape(row.keeps) + "</li>\n</ul></details>";
    }
    // Lost objects alone are enough to open this block; its summary then starts with "0 warnings"
    // and goes on with the objects.
    if (!r.warnings.empty() || !row.objects_lost.empty()) {
        std::string summary = count_text(static_cast<std::int64_t>(r.warnings.size()), "warning", "warnings");
        if (!row.objects_lost.empty())
            summary += ", " + count_text(static_cast<std::int64_t>(row.objects_lost.size()), "object lost",
                                         "objects lost");
        html += "<details><summary>" + summary + "</summary><ul>\n";
        for (const report::Warning& w : r.warnings)
            html += "<li>line " + std::to_string(w.line) + ": " + html_escape(w.text) + " <span class=\"kind\">" +
                    html_escape(w.kind) + "</span></li>\n";
        for (const std::string& lost : row.objects_lost) html += "<li>lost: " + html_escape(lost) + "</li>\n";
        html += "</ul></details>";
    }
    html += "</td>\n</tr>\n";
}

// The table at the top: files per status, faces, and each warning kind
// with its count, its files and its hint, once.
void summary_html(std::string& html, const std::vector<PageRow>& rows) {
    // by_status is indexed by rank_of, from 0 for clean to 3 for failed, so a new status needs a
    // larger array and a new phrase below.
    std::int64_t announced = 0, kept = 0, zeros = 0, lost = 0, by_status[4] = {};
    std::map<int, std::pair<std::int64_t, std::int64_t>> kinds;  // kind -> files, warnings
    for (const PageRow& row : rows) {
        ++by_status[rank_of(row)];
        // A failed row is counted among the files and by status, but adds nothing to the face
        // totals or the warning kinds, even if its report holds some.
        if (!row.failed.empty()) continue;
        announced += static_cast<std::int64_t>(row.report.faces_announced);
        kept += static_cast<std::int64_t>(row.report.faces_kept);
        zeros += static_cast<std::int64_t>(row.report.faces_zero_filled);
        lost += faces_lost(row.report);
        for (const auto& [k, n] : kinds_of(row.report)) {
            // A kind met for the first time starts at zero files and zero warnings. kinds_of
            // yields a kind once per row, so ++files counts files: two files with 3 and 1 warnings
            // of a kind end up as "2 (4)".
            auto& [files, count] = kinds[static_cast<int>(k->kind)];
            ++files;
            count += n;
        }
    }
    html += "<table class=\"summary\">\n<tr><th>files</th><td class=\"n\">" +
            std::to_string(static_cast<std::int64_t>(rows.size())) + "</td><td>" + std::to_string(by_status[0]) +
            " clean, " + std::to_string(by_status[1]) + " with warnings, " + std::to_string(by_status[2]) +
            " unreadable" + (by_status[3] > 0 ? ", " + std::to_string(by_status[3]) + " failed" : std::string()) +
            "</td></tr>\n<tr><th>faces kept</th><td class=\"n\">" + std::to_string(kept) + "</td><td>of " +
            std::to_string(announced) + " announced; " + std::to_string(zeros) + " of them written as zeros; " +
            "<span class=\"" + (lost > 0 ? "alarm" : "") + "\">" + std::to_string(lost) + " lost</span></td></tr>\n";
    // The second heading row and the hints appear only if some row that did not fail has a
    // warning.
    if (!kinds.empty()) {
        html += "<tr><th>warning</th><th>files (warnings)</th><th>what to do</th></tr>\n";
        for (const auto& [id, figures] : kinds) {
            const report::WarningKindInfo& k = report::warning_kinds[id];
            html += "<tr><td><span class=\"kind\">" + std::string(k.name) + "</span></td><td class=\"n\">" +
                    std::to_string(figures.first) + " (" + std::to_string(figures.second) + ")</td><td>" +
                    html_escape(k.hint) + "</td></tr>\n";
        }
    }
    html += "</table>\n";
}

void controls_html(std::string& html, const std::vector<PageRow>& rows) {
    // The set drops repeats and puts the kinds in the table's order, so the list offers just the
    // kinds that occur in these rows. Unlike summary_html, it takes in the warnings of failed rows
    // as well.
    std::set<int> kinds;
    for (const PageRow& row : rows)
        for (const report::Warning& w : row.report.warnings) kinds.insert(static_cast<int>(w.id));
    html +=
        "<div class=\"controls\"><label>status <select id=\"filter-status\"><option value=\"\">all</option>"
        "<option>clean</option><option>warnings</option><option>unreadable</option><option>failed</option>"
        "</select></label><label>warning <select id=\"filter-kind\"><option value=\"\">any</option>";
    // An option without a value attribute has its text as its value, so the kind's name here must
    // be spelled as in a row's data-kinds.
    for (const int id : kinds) html += "<option>" + std::string(report::warning_kinds[id].name) + "</option>";
    html +=
        "</select></label><label>name <input id=\"filter-name\" type=\"search\" placeholder=\"part of the name\">"
        "</label><label>sort <select id=\"sort\"><option value=\"given\">as given</option>"
        "<option value=\"status\">worst status first</option><option value=\"lost\">most faces lost first</option>"
        "<option value=\"name\">by name</option></select></label><span id=\"shown\"></span> <button type=\"button\" "
        "id=\"more\" hidden>show 500 more</button></div>\n";
}

// u8string gives UTF-8 on every platform, where string() would follow the native encoding. The
// copy is needed because char8_t strings do not convert to std::string.
std::string utf8_of(const fs::path& path) {
    const std::u8string u = path.u8string();
    return {u.begin(), u.end()};
}

// The size is announced before the bytes are written. Nothing is checked between open and commit,
// so the result of commit decides whether the file counts as written.
bool write_file(const fs::path& path, std::string_view bytes) {
    io::OutputFile out;
    const std::string name = utf8_of(path);
    if (out.open(name.c_str()) != io::no_cause) return false;
    out.expect(bytes.size());
    out.sink().write(bytes);
    return out.commit() == io::no_cause;
}

// Reads a whole file of up to 16 MiB (1 << 24 bytes). On false, text may already have been resized
// or partly filled, so callers must not use it.
bool read_small_file(const fs::path& path, std::string& text) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > (1u << 24)) return false;
    std::FILE* f = nullptr;
    if (io::open_for_reading(utf8_of(path).c_str(), f) != io::no_cause) return false;
    text.resize(static_cast<std::size_t>(size));
    const std::size_t got = std::fread(text.data(), 1, text.size(), f);
    // The size was taken before the file was opened. A file that has shrunk since gives a short
    // read, and one that has grown still has a byte where the end is expected; both are refused.
    const bool whole = got == text.size() && std::fgetc(f) == EOF;
    std::fclose(f);
    return whole;
}

// The rows file: a first line, then for each key a record "row\tKEY", the
// row's figures, warnings and objects lost a line each, and "end"; text
// fields with '\', LF and TAB escaped.
constexpr std::string_view rows_magic = "facetor-page-rows 3";

// TAB separates fields and LF ends a line in the rows file, so neither may appear raw in a text.
// unescape_field is the inverse, and the two must change together.
std::string escaped_field(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Without doubling the backslash, a text such as C:\new would come back with a line break
        // in place of its "\n".
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// Takes back just the three escapes escaped_field writes. On false, out holds the part decoded so
// far.
bool unescape_field(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps to the character after the backslash; a backslash that ends the text has none, and
        // the field is refused.
        if (++i == text.size()) return false;
        if (text[i] == '\\')
            out += '\\';
        else if (text[i] == 'n')
            out += '\n';
        else if (text[i] == 't')
            out += '\t';
        else
            return false;
    }
    return true;
}

// `drawn`: the picture was there when the row was made.
std::string row_text(std::string_view key, const report::FileReport& r, const std::vector<std::string>& lost_objects,
                     bool drawn, std::string_view contents = {}) {
    // The key goes in unescaped and so must hold no TAB or LF. The report's file path is not part
    // of the record, which is why write_tree_page sets it again on each row.
    std::string t = "row\t" + std::string(key) + "\npicture\t" + (drawn ? "yes" : "no") + "\noutcome\t" +
                    report::outcome_name(r.outcome) + "\nerror\t" + escaped_field(r.error) + "\nfaces\t" +
                    std::to_string(r.faces_announced) + "\t" + std::to_string(r.faces_kept) + "\t" +
                    std::to_string(r.faces_zero_filled) + "\nsmf\t" + std::to_string(r.smf_vertices) + "\t" +
                    std::to_string(r.smf_faces) + "\n";
    for (const report::Warning& w : r.warnings)
        t += "warning\t" + std::to_string(w.line) + "\t" + w.kind + "\t" + escaped_field(w.text) + "\n";
    for (const std::string& lost : lost_objects) t += "lost\t" + escaped_field(lost) + "\n";
    // Appended as it stands: it must be whole, already escaped lines such as contents_note
    // returns, since a stray line would make parse_record refuse the record.
    t += contents;
    return t + "end\n";
}

// Empty fields are kept, so "a", two TABs and "b" give three fields. An empty line gives one empty
// field, so f[0] exists for any line. The views point into the caller's text and must not outlive
// it.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
        if (tab == std::string_view::npos) return out;
        at = tab + 1;
    }
}

// Accepts digits alone: an empty text, a sign, a blank or more than 19 characters give false.
// value is set only on success.
template <class Int>
bool number(std::string_view text, Int& value) {
    if (text.empty() || text.size() > 19) return false;
    Int v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = static_cast<Int>(v * 10 + static_cast<Int>(c - '0'));
    }
    value = v;
    return true;
}

// One record of lines[at...] (after its "row" line) up to its "end"; false
// for anything row_text did not write.  `at` is left after the "end".
bool parse_record(std::string_view text, std::size_t& at, PageRow& row, bool& drawn) {
    report::FileReport& r = row.report;
    // Set by their lines and tested at "end": a record without its outcome or its picture line is
    // refused, while the other lines may be absent and leave the row's defaults.
    bool outcome = false, picture = false;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // row_text ends each line with LF, so a last line without one means the text was cut
        // short.
        if (end == std::string_view::npos) return false;
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const std::vector<std::string_view> f = fields(line);
        std::string value;
        // Several branches below have empty bodies because their conditions already store the
        // values. If a number or an escape in them is bad, the condition fails, the later ones do
        // not match either, and the final else refuses the record. The same happens to a second
        // "keeps" line after one with text.
        if (f[0] == "picture" && f.size() == 2 && (f[1] == "yes" || f[1] == "no")) {
            drawn = f[1] == "yes";
            picture = true;
        } else if (f[0] == "outcome" && f.size() == 2) {
            // The names are compared with what outcome_name returns now, so the stored words
            // follow that function and need no list of their own.
            const Outcome all[] = {Outcome::clean, Outcome::warnings, Outcome::unreadable};
            const auto found = std::find_if(std::begin(all), std::end(all),
                                            [&](Outcome o) { return f[1] == report::outcome_name(o); });
            if (found == std::end(all)) return false;
            r.outcome = *found;
            outcome = true;
        } else if (f[0] == "error" && f.size() == 2 && unescape_field(f[1], r.error)) {
        } else if (f[0] == "faces" && f.size() == 4 && number(f[1], r.faces_announced) &&
                   number(f[2], r.faces_kept) && number(f[3], r.faces_zero_filled)) {
        } else if (f[0] == "smf" && f.size() == 3 && number(f[1], r.smf_vertices) && number(f[2], r.smf_faces)) {
        } else if (f[0] == "warning" && f.size() == 4) {
            report::Warning w;
            const report::WarningKindInfo* kind = kind_named(f[2]);
            // A kind missing from the present table refuses the whole record, and through
            // parse_rows the whole text.
            if (kind == nullptr || !number(f[1], w.line) || !unescape_field(f[3], w.text)) return false;
            // Name and id both come from the table entry, so they agree with each other and do not
            // refer to the text being parsed.
            w.kind = kind->name;
            w.id = kind->kind;
            r.warnings.push_back(std::move(w));
        } else if (f[0] == "lost" && f.size() == 2 && unescape_field(f[1], value)) {
            row.objects_lost.push_back(std::move(value));
        } else if (f[0] == "holds" && f.size() == 2 && unescape_field(f[1], value)) {
            row.holds.push_back(std::move(value));
        } else if (f[0] == "keeps" && f.size() == 2 && row.keeps.empty() && unescape_field(f[1], row.keeps)) {
        } else if (f[0] == "end" && f.size() == 1) {
            return outcome && picture;
        } else {
            return false;
        }
    }
    // The text ran out before an "end" line, so the record is incomplete.
    return false;
}

// The key becomes a file name as it stands. Going through u8string makes the path take the bytes
// as UTF-8 and not in the platform's narrow encoding, matching utf8_of in the other direction.
fs::path stored(const fs::path& dst, std::string_view key, std::string_view suffix) {
    return dst / picture_folder / fs::path(std::u8string(key.begin(), key.end()) + std::u8string(suffix.begin(), suffix.end()));
}

}  // namespace

// Makes text fit for element content and for attribute values in either kind of quote. The output
// is valid UTF-8 whatever bytes come in, which matters because file names and warning texts can
// hold any.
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
                // Control characters are shown by their Unicode control pictures, which start at
                // U+2400 in code order: TAB (9) becomes U+2409. DEL lies outside that run and has
                // its own at U+2421. LF and TAB are replaced too.
                if (b < 0x20 || b == 0x7f) {
                    out += reference(b == 0x7f ? 0x2421u : 0x2400u + b);
                } else if (b < 0x80) {
                    out += static_cast<char>(b);
                } else if (const std::size_t n = facetor::text::utf8_sequence_length(text.substr(i)); n > 0) {
                    // A well-formed sequence is copied whole. The continue skips the ++i at the
                    // end of the loop, since i has already moved by n bytes.
                    out += text.substr(i, n);
                    i += n;
                    continue;
                } else {
                    // A byte that starts no valid sequence is shown by its own value: a lone 0xE9
                    // becomes "&#xe9;", the letter it stands for in Latin-1. Just this one byte is
                    // consumed, and decoding resumes at the next.
                    out += reference(b);
                }
        }
        ++i;
    }
    return out;
}

// Zero-filled faces are counted as lost, as they have no area: 100 announced, 90 kept and 5
// zero-filled give 100 - 85 = 15.
std::int64_t faces_lost(const report::FileReport& r) {
    // Signed before subtracting, so that more zero-filled than kept faces gives a negative number,
    // which the inner max raises to 0. The outer max does the same where more faces were kept than
    // announced.
    const auto with_area = static_cast<std::int64_t>(r.faces_kept) - static_cast<std::int64_t>(r.faces_zero_filled);
    return std::max<std::int64_t>(static_cast<std::int64_t>(r.faces_announced) - std::max<std::int64_t>(with_area, 0),
                                  0);
}

// Within single quotes a POSIX shell takes every character literally, but a single quote cannot be
// escaped there. It is written by closing the quotes, adding an escaped quote and opening them
// again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Gives a command only when the file was read with warnings, faces are lost and at least one
// warning is of a kind that merging can help with; otherwise the string is empty and row_html
// shows nothing.
std::string recovery_command(const report::FileReport& r) {
    using report::WarningKind;
    if (r.outcome != Outcome::warnings || faces_lost(r) == 0) return {};
    const bool merge_helps = std::any_of(r.warnings.begin(), r.warnings.end(), [](const report::Warning& w) {
        switch (w.id) {
            case WarningKind::object_replaced:
            case WarningKind::object_not_entered:
            case WarningKind::object_in_skipped_block:
            case WarningKind::unclosed_block:
            case WarningKind::entry_not_taken:
            case WarningKind::mixed_objects:
                return true;
            default:
                return false;
        }
    });
    if (!merge_helps) return {};
    // The merged file beside where the command runs, named after the input.
    const std::size_t slash = r.file.find_last_of("/\\");
    // Both kinds of slash end a folder name here. With no slash the stem is the whole path.
    std::string stem = r.file.substr(slash == std::string::npos ? 0 : slash + 1);
    // The length test keeps a file named just ".ase" from ending up with an empty stem. Only the
    // all-lower and all-upper endings are cut, so "Box.Ase" leads to "Box.Ase-all.ase".
    if (stem.size() > 4 && (stem.ends_with(".ase") || stem.ends_with(".ASE"))) stem.resize(stem.size() - 4);
    // A path that starts with '-' would be read as an option.
    const std::string input = r.file.starts_with('-') ? "./" + r.file : r.file;
    // Tested apart from the input, since the stem can start with '-' when the path does not, as in
    // "a/-b.ase".
    const std::string output = stem.starts_with('-') ? "./" + stem : stem;
    // For "scenes/Box.ase" this gives facetor-merge --repair 'scenes/Box.ase' 'Box-all.ase'.
    return "facetor-merge --repair " + shell_quote(input) + " " + shell_quote(output + "-all.ase");
}

namespace {

// The row's picture, drawn from the mesh of the run that made its report.
void draw(PageRow& row, const Conversion& run, const pictures::PictureOptions& options) {
    // The textured hint comes from the row's own report and replaces the caller's; the other
    // hints, such as face colours, pass through. row.report must therefore be filled before this
    // is called.
    pictures::PictureOptions with_hints = options;
    with_hints.hints.textured = pictures::hints_from(row.report).textured;
    row.picture_png = pictures::png_picture(run.model, with_hints, &row.counts);
}

}  // namespace

// row.report must be set first, as the kept phrase is worked out from it. If the contents were not
// read, holds and keeps stay as they are.
void take_contents(PageRow& row, const contents::Contents& contents) {
    if (!contents.read) return;
    row.holds = contents::held_phrases(contents);
    row.keeps = contents::kept_phrase(row.report, contents);
}

PageRow row_for_file(const char* path, const pictures::PictureOptions& options,
                     const std::vector<std::string>& texture_folders) {
    contents::CheckedFile checked = contents::check_file(path, texture_folders);
    PageRow row;
    row.report = std::move(checked.report);
    row.objects_lost = lost_objects(row.report);
    take_contents(row, checked.contents);
    // Without a complete load there is no whole mesh to draw; the row then goes out with its
    // report and "no picture".
    if (row.report.outcome != Outcome::unreadable && checked.loaded.status == LoadStatus::complete) {
        pictures::PictureOptions with_colours = options;
        // These moves empty parts of checked.contents, so they must come after take_contents has
        // used it.
        with_colours.hints.face_colours = std::move(checked.contents.face_colours);
        with_colours.hints.dropped = std::move(checked.contents.dropped);
        draw(row, *checked.run, with_colours);
    }
    return row;
}

// Keeps the given report and loads the file again just for its mesh. If that load is not complete,
// the row is still returned, without a picture.
PageRow row_from_report(report::FileReport report, const pictures::PictureOptions& options) {
    PageRow row;
    row.report = std::move(report);
    row.objects_lost = lost_objects(row.report);
    if (row.report.outcome == Outcome::unreadable) return row;
    char discard[io::ByteSink::min_capacity];
    io::ByteSink log(-1, discard, sizeof discard);
    log.fail();  // facetor's log is not wanted here
    const auto run = std::make_unique<Conversion>();
    if (load_ase_file(*run, row.report.file.c_str(), log).status == LoadStatus::complete) draw(row, *run, options);
    return row;
}

std::string html_page(const std::vector<PageRow>& rows, std::string_view title) {
    // The policy blocks everything by default, then admits images from the page's own place or
    // data URIs, which covers both forms picture_html writes, along with inline styles and the one
    // script whose hash follows.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self' data:; "
        "style-src 'unsafe-inline'; script-src '";
    html += detail::page_script_hash;
    html += "'\">\n<meta name=\"viewport\" content=\"width=device-width\">\n<title>";
    html += html_escape(title);
    html += "</title>\n<style>\n";
    html += style;
    html += "</style>\n<noscript><style>#files tbody tr{display:table-row!important}</style></noscript>\n</head>\n"
            "<body>\n<h1>" + html_escape(title) + "</h1>\n";
    summary_html(html, rows);
    controls_html(html, rows);
    html +=
        "<table id=\"files\">\n<thead><tr><th>picture</th><th>file</th><th>status</th><th>faces kept of "
        "announced</th><th>warnings and what gets the rest back</th></tr></thead>\n<tbody>\n";
    // 900 bytes a row is an estimate that saves reallocations; rows with inline pictures can take
    // far more, and the string then grows as usual.
    html.reserve(html.size() + rows.size() * 900);
    // The index goes out as data-order, from which the order as given can be restored after
    // sorting.
    for (std::size_t i = 0; i < rows.size(); ++i) row_html(html, rows[i], i);
    html += "</tbody>\n</table>\n<script>";
    // The browser hashes exactly what stands between the script tags, so nothing may be added
    // around the text, not even a line break, and page_script_hash must be renewed whenever the
    // script changes.
    html += detail::page_script;
    html += "</script>\n</body>\n</html>\n";
    return html;
}

// links goes with files by position and may be shorter; files beyond its end get no link. A file
// that cannot be read still gets its row.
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
    // The page is built in full before the output is opened.
    const std::string html = html_page(rows, title);
    io::OutputFile out;
    if (out.open(path) != io::no_cause) return false;
    out.expect(html.size());
    out.sink().write(html);
    return out.commit() == io::no_cause;
}

// Anything that changes a stored row or picture belongs in the key: the digest, the page version,
// the picture width and whether materials count. A change in one gives a new name, so old results
// are not found again. An empty digest gives an empty key, which tree_rows treats as no key.
std::string picture_key(std::string_view sha256, bool materials) {
    if (sha256.empty()) return {};
    return std::string(sha256) + "-" + FACETOR_PAGE_VERSION + "-p" + std::to_string(tree_picture_width) +
           (materials ? "m" : "");
}

// Makes the lines that row_text appends as contents and parse_record reads back. They are escaped
// here because row_text does not do it. Contents that were not read give no lines.
std::string contents_note(const report::FileReport& report, const contents::Contents& contents) {
    if (!contents.read) return {};
    std::string note;
    for (const std::string& p : contents::held_phrases(contents)) note += "holds\t" + escaped_field(p) + "\n";
    return note + "keeps\t" + escaped_field(contents::kept_phrase(report, contents)) + "\n";
}

// Returns whether a picture for the key is in the folder afterwards; callers record that as the
// row's "picture" line.
bool store_picture(const fs::path& dst, std::string_view key, const report::FileReport& report,
                   const model::MeshModel* model, const contents::Contents* contents) {
    const fs::path file = stored(dst, key, ".png");
    std::error_code ec;
    // The key stands for the file's content and the drawing's settings, so a picture already there
    // is taken as it is and nothing is loaded or drawn.
    if (fs::exists(file, ec)) return true;
    fs::create_directories(dst / picture_folder, ec);
    pictures::PictureOptions options;
    options.width = tree_picture_width;
    options.height = tree_picture_height;
    options.hints = pictures::hints_from(report);
    if (contents != nullptr) {
        options.hints.face_colours = contents->face_colours;
        options.hints.dropped = contents->dropped;
    }
    std::string png;
    // A model from the caller saves a second read. Without one the mesh is loaded from
    // report.file, which must then still name the input.
    if (model != nullptr) {
        png = pictures::png_page_picture(*model, options).png;
    } else if (report.outcome != Outcome::unreadable) {
        char discard[io::ByteSink::min_capacity];
        io::ByteSink log(-1, discard, sizeof discard);
        log.fail();
        const auto run = std::make_unique<Conversion>();
        if (load_ase_file(*run, report.file.c_str(), log).status == LoadStatus::complete)
            png = pictures::png_page_picture(run->model, options).png;
    }
    // An empty PNG means nothing could be drawn; no file is written, so a later run will try
    // again. A folder that could not be created shows up here too, as a failed write.
    return !png.empty() && write_file(file, png);
}

// All or nothing: a wrong first line or one bad record gives an empty map, and the files concerned
// are then treated as not stored.
std::map<std::string, PageRow> parse_rows(std::string_view text) {
    std::map<std::string, PageRow> rows;
    const std::string first = std::string(rows_magic) + "\n";
    // The line break is part of the comparison, so a first line that merely begins with the magic,
    // such as one ending in 30, does not pass for 3.
    if (!text.starts_with(first)) return {};
    for (std::size_t at = first.size(); at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return {};
        const std::vector<std::string_view> f = fields(text.substr(at, end - at));
        at = end + 1;
        if (f.size() != 2 || f[0] != "row" || f[1].empty()) return {};
        PageRow row;
        bool drawn = false;
        if (!parse_record(text, at, row, drawn)) return {};
        const std::string key(f[1]);
        // Relative to the page, which stands beside the picture folder. The same file serves as
        // thumbnail and as link target.
        if (drawn) row.picture_url = row.thumbnail_url = std::string(picture_folder) + "/" + key + ".png";
        // If a key comes twice in one text, the later record wins.
        rows.insert_or_assign(key, std::move(row));
    }
    return rows;
}

// Shard 2 of 8 gives "rows.shard-2-of-8"; a count of zero means no shards and gives "rows".
// is_rows_file must recognise both forms, or stored_rows and the sweep pass them over.
std::string rows_file_name(int shard_index, int shard_count) {
    return shard_count > 0 ? "rows.shard-" + std::to_string(shard_index) + "-of-" + std::to_string(shard_count)
                           : "rows";
}

namespace {

bool is_rows_file(std::string_view name) { return name == "rows" || name.starts_with("rows.shard-"); }

}  // namespace

std::map<std::string, PageRow> stored_rows(const fs::path& dst) {
    std::map<std::string, PageRow> rows;
    std::error_code ec;
    // A folder that does not exist sets ec and leaves no entries, so a first run gets an empty map
    // and no exception.
    for (fs::directory_iterator it(dst / picture_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string text;
        if (!is_rows_file(utf8_of(it->path().filename())) || !read_small_file(it->path(), text)) continue;
        // merge keeps the entry already present, so for a key found in several rows files the
        // first one read counts, in whatever order the folder lists them.
        rows.merge(parse_rows(text));
    }
    return rows;
}

namespace {

// The row of each file (nullopt where none can be had) and the rows file's
// text of those with a key.
std::vector<std::optional<PageRow>> tree_rows(const fs::path& dst, const std::vector<TreeFile>& files,
                                              std::string& text) {
    std::map<std::string, PageRow> kept;
    bool read_kept = false;
    std::map<std::string, std::string> records;  // by key: each once, in the key's order
    std::vector<std::optional<PageRow>> rows(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TreeFile& f = files[i];
        // Without a key nothing can be stored or looked up; the row stays nullopt and
        // write_tree_page fills it in.
        if (f.key.empty()) continue;
        // The stored rows are read at most once, and not at all if every file with a key brings
        // its report.
        if (f.report == nullptr && !read_kept) {
            kept = stored_rows(dst);
            read_kept = true;
        }
        // A report from the present run takes precedence over a stored row.
        const auto found = f.report == nullptr ? kept.find(f.key) : kept.end();
        if (found != kept.end()) {
            // Copied and not moved, because files with the same content share a key and a later
            // one may need the stored row again.
            rows[i] = found->second;
            std::string kept_contents;
            // The stored row holds the phrases unescaped, so their lines are built anew in the
            // form contents_note gives them.
            for (const std::string& p : found->second.holds) kept_contents += "holds\t" + escaped_field(p) + "\n";
            if (!found->second.keeps.empty()) kept_contents += "keeps\t" + escaped_field(found->second.keeps) + "\n";
            records.try_emplace(f.key, row_text(f.key, found->second.report, found->second.objects_lost,
                                                !found->second.picture_url.empty(), kept_contents));
        } else {
            report::FileReport checked;
            const report::FileReport* r = f.report;
            bool drawn = false;
            // Reached with neither a report nor a stored row, so the file has to be read again. If
            // may_read refuses, the row stays nullopt, and write_tree_page explains it with
            // not_read_again.
            if (r == nullptr) {
                // Its report and its picture from one read.
                if (f.may_read && !f.may_read()) continue;
                char discard[io::ByteSink::min_capacity];
                io::ByteSink log(-1, discard, sizeof discard);
                log.fail();
                const auto run = std::make_unique<Conversion>();
                ase::LoadResult loaded;
                checked = report::check_and_load(*run, f.path.c_str(), log, loaded);
                // checked lives to the end of this pass of the loop, which is as long as r is
                // used.
                r = &checked;
                // The mesh just loaded is handed on, so store_picture does not read the file a
                // second time.
                drawn = loaded.status == LoadStatus::complete && checked.outcome != Outcome::unreadable &&
                        store_picture(dst, f.key, checked, &run->model);
            } else {
                drawn = store_picture(dst, f.key, *r, nullptr);
            }
            // Through the rows file's text, so that a row made now and one
            // read back on the next run give the page the same bytes.
            const std::string record = row_text(f.key, *r, lost_objects(*r), drawn, f.contents);
            // The magic line is put in front because parse_rows refuses a text without it.
            auto parsed = parse_rows(std::string(rows_magic) + "\n" + record);
            if (auto at = parsed.find(f.key); at != parsed.end()) rows[i] = std::move(at->second);
            records.insert_or_assign(f.key, record);
        }
    }
    // The first line is written even with no records, and the map's order makes the text
    // independent of the order of files.
    text = std::string(rows_magic) + "\n";
    for (const auto& [key, record] : records) text += record;
    return rows;
}

}  // namespace

// Writes rows and pictures but no page. The name should come from rows_file_name, since
// stored_rows picks up files by that pattern and a later write_tree_page finds these rows through
// it.
bool write_tree_rows(const fs::path& dst, const std::vector<TreeFile>& files, std::string_view name) {
    std::string text;
    tree_rows(dst, files, text);
    std::error_code ec;
    // Needed even after tree_rows, which creates the folder only when it comes to draw a picture.
    fs::create_directories(dst / picture_folder, ec);
    return write_file(stored(dst, name, ""), text);
}

bool write_tree_page(const fs::path& dst, const std::vector<TreeFile>& files, std::string_view title, bool sweep) {
    std::string text;
    // Must come before the sweep: it may read the shards' rows files, which the sweep then
    // deletes.
    std::vector<std::optional<PageRow>> found = tree_rows(dst, files, text);
    std::error_code ec;
    fs::create_directories(dst / picture_folder, ec);
    // A rows file that cannot be written costs the next run a reading of its files, not this page.
    static_cast<void>(write_file(stored(dst, rows_file_name(0, 0), ""), text));
    std::vector<PageRow> rows;
    rows.reserve(files.size());
    // Starts with the rows file just written. Shard files are not listed, so a sweep removes them
    // once their rows have been taken over.
    std::set<std::string> kept{rows_file_name(0, 0)};
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TreeFile& f = files[i];
        std::optional<PageRow>& row = found[i];
        // The picture is spared even if this run could not get a row for the file.
        if (!f.key.empty()) kept.insert(f.key + ".png");
        if (row) {
            // Rows are stored by content, so the path has to come from the present list; files
            // with the same key differ here.
            row->report.file = f.path;
        } else {
            row.emplace();
            if (f.report != nullptr) {
                row->report = *f.report;
                row->objects_lost = lost_objects(*f.report);
            }
            row->report.file = f.path;
            // With a key but no report, the file was due for another read that did not give a row,
            // hence not_read_again. With no key, the caller's reason is used, or "not converted"
            // if it gave none. With both key and report, f.failed is taken even when empty, and
            // the row then does not count as failed.
            row->failed = !f.key.empty() && f.report == nullptr ? f.not_read_again
                          : f.failed.empty() && f.key.empty()   ? "not converted"
                                                                : f.failed;
        }
        row->name = f.relative;
        row->link = f.link;
        rows.push_back(std::move(*row));
    }
    if (sweep) {
        for (fs::directory_iterator it(dst / picture_folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = utf8_of(it->path().filename());
            // No ".row" name is ever put into kept, so a sweep removes all such files. Files with
            // other endings are left alone.
            if ((name.ends_with(".png") || name.ends_with(".row") || is_rows_file(name)) && !kept.contains(name)) {
                // A separate error code, because the loop stops as soon as ec is set; one file
                // that cannot be removed must not end the sweep.
                std::error_code ignored;
                fs::remove(it->path(), ignored);
            }
        }
    }
    // The result tells only whether the page was written; failures with the rows file or the sweep
    // do not show in it.
    return write_page_file(utf8_of(dst / "index.html").c_str(), rows, title);
}

}  // namespace facetor::page
