// SPDX-License-Identifier: MIT
#include "report/report_output.hpp"

#include <cstdint>
#include <string_view>

namespace facetor::report {
namespace {

const char* const list_keys[list_count] = {"vertex", "face", "texture_vertex", "texture_face"};

// The length of the valid UTF-8 sequence at `p`, or 0.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
    const unsigned c = p[0];
    std::size_t n;
    std::uint32_t code;
    if (c < 0x80) return 1;
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
        code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xc0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3f);
    }
    // Overlong forms, surrogates and values beyond Unicode are not valid.
    if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10ffff)) ||
        (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return n;
}

std::string counts(const std::uint64_t (&by_list)[list_count]) {
    std::string text;
    for (int k = 0; k < list_count; ++k) {
        if (by_list[k] == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(by_list[k]) + " " + list_names[k];
    }
    return text.empty() ? "none" : text;
}

std::string json_counts(const std::uint64_t (&by_list)[list_count]) {
    std::string text = "{";
    for (int k = 0; k < list_count; ++k) {
        if (k > 0) text += ", ";
        text += '"';
        text += list_keys[k];
        text += "\": ";
        text += std::to_string(by_list[k]);
    }
    return text + "}";
}

std::string json_index(int object) { return object < 0 ? "null" : std::to_string(object); }

const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::clean:
            return "clean";
        case Outcome::warnings:
            return "warnings";
        case Outcome::unreadable:
            return "unreadable";
    }
    return "";
}

}  // namespace

std::string json_string(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p != end) {
        const unsigned char c = *p;
        const std::size_t n = c < 0x20 || c == 0x7f ? 0 : utf8_length(p, end);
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

std::string as_text(const FileReport& r) {
    std::string out;
    if (r.outcome == Outcome::unreadable && r.objects.empty() && r.warnings.empty()) {
        return r.file + ": error: " + r.error + "\n";
    }
    for (std::size_t i = 0; i < r.objects.size(); ++i) {
        const ObjectReport& o = r.objects[i];
        out += r.file + ":" + std::to_string(o.line) + ": note: object \"" + o.name + "\": announces " +
               how_many(o.vertices, "vertex", "vertices") + " and " + how_many(o.faces, "face", "faces") +
               "; entries taken: " + counts(o.taken);
        bool dropped = false;
        for (int k = 0; k < list_count; ++k) dropped = dropped || o.not_taken[k] > 0 || o.out_of_range[k] > 0;
        if (dropped) out += "; not taken: " + counts(o.not_taken) + "; not stored: " + counts(o.out_of_range);
        out += "\n";
    }
    for (const Warning& w : r.warnings)
        out += r.file + ":" + std::to_string(w.line) + ": warning: " + w.text + " [" + w.kind + "]\n";
    if (r.outcome == Outcome::unreadable) {
        out += r.file + ": error: " + r.error + "\n";
        return out;
    }
    out += r.file + ": note: the SMF will hold " + how_many(r.smf_vertices, "vertex", "vertices") + " and " +
           how_many(r.smf_faces, "face", "faces");
    if (r.vertices_from >= 0 && r.vertices_from == r.faces_from) {
        out += ", from " + describe_object(r, r.vertices_from);
    } else {
        if (r.vertices_from >= 0) out += ", the vertices from " + describe_object(r, r.vertices_from);
        if (r.faces_from >= 0) out += ", the faces from " + describe_object(r, r.faces_from);
    }
    out += "; " + std::to_string(r.warnings.size()) + (r.warnings.size() == 1 ? " warning" : " warnings") + "\n";
    return out;
}

std::string as_json(const std::vector<FileReport>& reports) {
    std::string out = "{\"files\": [";
    for (std::size_t f = 0; f < reports.size(); ++f) {
        const FileReport& r = reports[f];
        out += f == 0 ? "\n  " : ",\n  ";
        out += "{\"file\": " + json_string(r.file) + ", \"status\": \"" + outcome_name(r.outcome) + "\"";
        if (r.outcome == Outcome::unreadable) out += ", \"error\": " + json_string(r.error);
        out += ",\n   \"smf\": {\"vertices\": " + std::to_string(r.smf_vertices) +
               ", \"faces\": " + std::to_string(r.smf_faces) + ", \"vertices_from\": " + json_index(r.vertices_from) +
               ", \"faces_from\": " + json_index(r.faces_from) + "},\n   \"objects\": [";
        for (std::size_t i = 0; i < r.objects.size(); ++i) {
            const ObjectReport& o = r.objects[i];
            out += i == 0 ? "\n    " : ",\n    ";
            out += "{\"name\": " + json_string(o.name) + ", \"line\": " + std::to_string(o.line) +
                   ", \"vertices\": " + (o.vertices < 0 ? std::string("null") : std::to_string(o.vertices)) +
                   ", \"faces\": " + (o.faces < 0 ? std::string("null") : std::to_string(o.faces)) +
                   ", \"taken\": " + json_counts(o.taken) + ", \"not_taken\": " + json_counts(o.not_taken) +
                   ", \"out_of_range\": " + json_counts(o.out_of_range) + "}";
        }
        out += r.objects.empty() ? "],\n   \"warnings\": [" : "\n   ],\n   \"warnings\": [";
        for (std::size_t i = 0; i < r.warnings.size(); ++i) {
            const Warning& w = r.warnings[i];
            out += i == 0 ? "\n    " : ",\n    ";
            out += "{\"line\": " + std::to_string(w.line) + ", \"kind\": " + json_string(w.kind) +
                   ", \"text\": " + json_string(w.text) + "}";
        }
        out += r.warnings.empty() ? "]}" : "\n   ]}";
    }
    out += reports.empty() ? "]}\n" : "\n]}\n";
    return out;
}

}  // namespace facetor::report
