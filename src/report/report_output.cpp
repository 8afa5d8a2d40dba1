// SPDX-License-Identifier: MIT
#include "report/report_output.hpp"

#include <cstdint>
#include <string_view>

#include "ase/list_table.hpp"
#include "text/utf8.hpp"

namespace facetor::report {
namespace {

using ase::list_table;

// Joins the lists that have entries, in ListKind order, and leaves out the zero ones: 3 in the
// first list, 0 in the second and 2 in the third give two parts with ", " between them. When all
// are zero it returns "none", so the sentence it is put into still reads whole.
std::string counts(const std::uint64_t (&by_list)[list_count]) {
    std::string text;
    for (int k = 0; k < list_count; ++k) {
        if (by_list[k] == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(by_list[k]) + " " + list_table[k].display_name;
    }
    return text.empty() ? "none" : text;
}

// Unlike counts(), this writes a key for each list, zeros too, so a reader finds the same keys in
// every object. The keys go in unescaped, so a json_key must hold nothing that JSON needs escaped.
std::string json_counts(const std::uint64_t (&by_list)[list_count]) {
    std::string text = "{";
    for (int k = 0; k < list_count; ++k) {
        if (k > 0) text += ", ";
        text += '"';
        text += list_table[k].json_key;
        text += "\": ";
        text += std::to_string(by_list[k]);
    }
    return text + "}";
}

// A negative index stands for "no object" and becomes null; any other is a position in the
// "objects" array of the same file.
std::string json_index(int object) { return object < 0 ? "null" : std::to_string(object); }

}  // namespace

// Returns the text with its surrounding quotes. Bytes that are not valid UTF-8 still give valid
// JSON, since file names and object names can hold anything.
std::string json_string(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p != end) {
        const unsigned char c = *p;
        // Zero sends a control to the escape branch below. The length is asked of all the bytes
        // that are left, so the view ends where the text does.
        const std::size_t n = c < 0x20 || c == 0x7f
                                  ? 0
                                  : facetor::text::utf8_sequence_length(
                                        {reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)});
        // Tested before n, because a quote and a backslash are valid one-byte sequences and would
        // otherwise be copied bare.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++p;
        } else if (n > 0) {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        } else {  // a control, or a byte outside valid UTF-8: the character of its code
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++p;
        }
    }
    return out + "\"";
}

namespace {

std::string grouped_digits(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so an inserted comma never shifts a position still to come: 1234567
    // becomes 1234,567 at i = 7, then 1,234,567 at i = 4. At i = 3 or less it stops, so 999 gets
    // no comma.
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
    return digits;
}

std::string object_note(const FileReport& r, const ObjectReport& o) {
    // Returns early: the reader saw none of this object's lines, so there is no name, vertex count
    // or list of entries to print.
    if (!o.entered)
        return r.file + ":" + std::to_string(o.line) + ": note: an object that facetor does not read: announces " +
               how_many(o.faces, "face", "faces") + ", all lost\n";
    std::string out = r.file + ":" + std::to_string(o.line) + ": note: object \"" + o.name + "\": announces " +
                      how_many(o.vertices, "vertex", "vertices") + " and " + how_many(o.faces, "face", "faces") +
                      "; entries taken: " + counts(o.taken);
    bool dropped = false;
    // One dropped entry in any list is enough to print both tails; the one with nothing to tell
    // then says "none".
    for (int k = 0; k < list_count; ++k) dropped = dropped || o.not_taken[k] > 0 || o.out_of_range[k] > 0;
    if (dropped) out += "; not taken: " + counts(o.not_taken) + "; not stored: " + counts(o.out_of_range);
    return out + "\n";
}

// A warning, and the hint of its kind after the first warning of that kind
// in the file: a file of 300 replaced objects needs its remedy said once.
std::string warning_line(const FileReport& r, const Warning& w, bool first_of_kind) {
    std::string out = r.file + ":" + std::to_string(w.line) + ": warning: " + w.text + " [" + w.kind + "]\n";
    if (first_of_kind) out += r.file + ":" + std::to_string(w.line) + ": note: hint: " + info_of(w.id).hint + "\n";
    return out;
}

// "keeps 12 of 14 announced faces (85 %)", the percentage rounded down so
// that 100 % means every face.
std::string kept_share(std::uint64_t kept, std::uint64_t announced) {
    std::string out = "keeps " + grouped_digits(kept) + " of " + grouped_digits(announced) + " announced faces";
    // Nothing announced means no percentage, which also avoids a division by zero. The
    // multiplication comes first: 12 * 100 / 14 is 85, while 12 / 14 * 100 would be 0 in integers.
    if (announced > 0) out += " (" + std::to_string(kept * 100 / announced) + " %)";
    return out;
}

std::string summary_line(const FileReport& r) {
    std::string out = r.file + ": note: the SMF will hold " + how_many(r.smf_vertices, "vertex", "vertices") + " and " +
                      how_many(r.smf_faces, "face", "faces");
    // Without the test for more than 0, an SMF with no faces would match 0 == 0 and be called all
    // zeros.
    if (r.smf_faces > 0 && r.faces_zero_filled == static_cast<std::uint64_t>(r.smf_faces)) {
        out += r.smf_faces == 1 ? " (written as zeros)" : " (all written as zeros)";
    } else if (r.faces_zero_filled > 0) {
        out += " (" + grouped_digits(r.faces_zero_filled) + " written as zeros)";
    }
    // Two equal indices can both be -1, so the sign is tested before describe_object uses the
    // index as a position.
    if (r.vertices_from >= 0 && r.vertices_from == r.faces_from) {
        out += ", from " + describe_object(r, r.vertices_from);
    } else {
        if (r.vertices_from >= 0) out += ", the vertices from " + describe_object(r, r.vertices_from);
        if (r.faces_from >= 0) out += ", the faces from " + describe_object(r, r.faces_from);
    }
    out += "; it " + kept_share(r.faces_kept, r.faces_announced);
    if (r.faces_without_texture > 0)
        out += ", " + grouped_digits(r.faces_without_texture) + " of them without texture coordinates";
    out += "; " + std::to_string(r.warnings.size()) + (r.warnings.size() == 1 ? " warning" : " warnings") + "\n";
    return out;
}

}  // namespace

void write_text(const FileReport& r, const std::function<void(std::string_view)>& out) {
    // Notes and warnings in line order: an object's note before the
    // warnings of its own line.
    std::size_t w = 0;
    // One flag per kind, indexed by the enumerator's value. The flags live for one call, so each
    // file's report gives its hints anew.
    bool hinted[std::size(warning_kinds)] = {};
    auto warning = [&](const Warning& x) {
        const auto k = static_cast<std::size_t>(x.id);
        out(warning_line(r, x, !hinted[k]));
        hinted[k] = true;
    };
    // A merge of two lists that needs both in ascending line order. With objects at 5 and 40 and
    // warnings at 5, 12 and 40, the output is note 5, warnings 5 and 12, note 40, warning 40.
    for (const ObjectReport& o : r.objects) {
        for (; w < r.warnings.size() && r.warnings[w].line < o.line; ++w) warning(r.warnings[w]);
        out(object_note(r, o));
    }
    // The warnings from the last object's line on, or all of them when the file has no object.
    for (; w < r.warnings.size(); ++w) warning(r.warnings[w]);
    // The error takes the place of the summary, whose counts mean nothing when no SMF is written.
    if (!r.smf_written) {
        out(r.file + ": error: " + r.error + "\n");
        return;
    }
    out(summary_line(r));
}

std::string as_text(const FileReport& r) {
    std::string text;
    write_text(r, [&](std::string_view line) { text += line; });
    return text;
}

void RunTotals::add(const FileReport& r) {
    ++files;
    // Exactly one outcome counter goes up with `files`, so the three keep adding up to it.
    switch (r.outcome) {
        case Outcome::clean:
            ++clean;
            break;
        case Outcome::warnings:
            ++warnings;
            break;
        case Outcome::unreadable:
            ++unreadable;
            break;
    }
    faces_kept += r.faces_kept;
    faces_announced += r.faces_announced;
}

std::string totals_line(const RunTotals& t) {
    std::string out = std::to_string(t.files) + " files: " + std::to_string(t.clean) + " clean, " +
                      std::to_string(t.warnings) + " with warnings";
    if (t.unreadable > 0) out += ", " + std::to_string(t.unreadable) + " unreadable";
    return out + "; faces kept " + grouped_digits(t.faces_kept) + " of " + grouped_digits(t.faces_announced) + "\n";
}

namespace {

// Null keeps "nothing announced" (-1) apart from an announced count of 0.
std::string json_number(std::int64_t n) { return n < 0 ? std::string("null") : std::to_string(n); }

std::string json_warning(const Warning& w) {
    // The kind's name comes from w.kind but the hint from w.id, so whoever makes a warning must
    // set both to the same kind.
    std::string out = "{\"line\": " + std::to_string(w.line) + ", \"kind\": " + json_string(w.kind) +
                      ", \"text\": " + json_string(w.text) + ", \"hint\": " + json_string(info_of(w.id).hint);
    // Members that a kind has no number for are left out, not written as null; a value of 0 is
    // still written.
    if (w.lost_vertices >= 0) out += ", \"lost_vertices\": " + std::to_string(w.lost_vertices);
    if (w.lost_faces >= 0) out += ", \"lost_faces\": " + std::to_string(w.lost_faces);
    if (w.count >= 0) out += ", \"count\": " + std::to_string(w.count) + ", \"first_line\": " + std::to_string(w.line);
    if (!w.reason.empty()) out += ", \"reason\": " + json_string(w.reason);
    // margin_line goes with the keyword, and is null when the layout closes the block nowhere.
    if (!w.keyword.empty()) {
        out += ", \"keyword\": " + json_string(w.keyword) +
               ", \"margin_line\": " + (w.margin_line == 0 ? std::string("null") : std::to_string(w.margin_line));
    }
    return out + "}";
}

}  // namespace

// Writes one element of the "files" array in pieces that are valid JSON only when joined in order,
// between json_begin and json_end. `first` chooses whether a comma goes before it. `more` is put
// in as it stands before the closing brace, so it must be empty or start with a comma, as in ,
// "size": 12.
void write_json_file(const FileReport& r, bool first, const std::function<void(std::string_view)>& out,
                     std::string_view more) {
    std::string head = first ? "\n  " : ",\n  ";
    head += "{\"file\": " + json_string(r.file) + ", \"status\": \"" + outcome_name(r.outcome) + "\"";
    if (r.outcome == Outcome::unreadable) head += ", \"error\": " + json_string(r.error);
    // Depends on smf_written, not on the outcome, so the counts are never given for an SMF that is
    // not written.
    if (r.smf_written) {
        head += ",\n   \"smf\": {\"vertices\": " + std::to_string(r.smf_vertices) +
                ", \"faces\": " + std::to_string(r.smf_faces) + ", \"vertices_from\": " + json_index(r.vertices_from) +
                ", \"faces_from\": " + json_index(r.faces_from) + "}";
    } else {
        head += ",\n   \"smf\": null";
    }
    head += ",\n   \"faces_announced\": " + std::to_string(r.faces_announced) +
            ", \"faces_kept\": " + std::to_string(r.faces_kept) +
            ", \"faces_zero_filled\": " + std::to_string(r.faces_zero_filled) +
            ", \"faces_without_texture\": " + std::to_string(r.faces_without_texture) + ",\n   \"objects\": [";
    out(head);
    for (std::size_t i = 0; i < r.objects.size(); ++i) {
        const ObjectReport& o = r.objects[i];
        const int index = static_cast<int>(i);
        // True for up to two objects, as the vertices and the faces can come from different ones.
        const bool in_smf = r.smf_written && (index == r.vertices_from || index == r.faces_from);
        out((i == 0 ? "\n    " : ",\n    ") + std::string("{\"name\": ") + json_string(o.name) +
            ", \"line\": " + std::to_string(o.line) + ", \"vertices\": " + json_number(o.vertices) +
            ", \"faces\": " + json_number(o.faces) + ", \"in_smf\": " + (in_smf ? "true" : "false") +
            ", \"entered\": " + (o.entered ? "true" : "false") + ", \"taken\": " + json_counts(o.taken) +
            ", \"not_taken\": " + json_counts(o.not_taken) + ", \"out_of_range\": " + json_counts(o.out_of_range) +
            "}");
    }
    out(r.objects.empty() ? "],\n   \"warnings\": [" : "\n   ],\n   \"warnings\": [");
    for (std::size_t i = 0; i < r.warnings.size(); ++i)
        out((i == 0 ? "\n    " : ",\n    ") + json_warning(r.warnings[i]));
    out(r.warnings.empty() ? "]" : "\n   ]");
    out(more);
    out("}");
}

const char* const json_begin = "{\"files\": [";

// The flag only changes the line break before the bracket.
std::string json_end(bool any_file) { return any_file ? "\n]}\n" : "]}\n"; }

std::string as_json(const std::vector<FileReport>& reports) {
    std::string out = json_begin;
    for (std::size_t f = 0; f < reports.size(); ++f)
        write_json_file(reports[f], f == 0, [&](std::string_view piece) { out += piece; });
    return out + json_end(!reports.empty());
}

}  // namespace facetor::report
