// SPDX-License-Identifier: MIT
#include "rewrite/ase_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "model/mesh_model.hpp"

namespace facetor::rewrite {

namespace {

// A value of a header or name line: quoted, without quotes of its own, and
// short enough that its line stays one piece for facetor (254 bytes).
std::string quoted(std::string_view text) {
    std::string q = "\"";
    for (char c : text.substr(0, 200)) q += c == '"' ? '\'' : c;
    return q + '"';
}

void add(std::string& out, std::int64_t n) { out += std::to_string(n); }

}  // namespace

std::string float_text(float value) {
    if (std::isinf(value)) return value < 0 ? "-1e39" : "1e39";
    if (std::isnan(value)) return "0";  // facetor's grammar reads no NaN, so none reaches here
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

void append_header(std::string& out, const Scene& scene) {
    out += "*3DSMAX_ASCIIEXPORT\t";
    out += scene.version.empty() ? std::string("200") : std::string(scene.version.substr(0, 200));
    out += "\n*COMMENT\t";
    out += quoted(scene.comment);
    out += '\n';
}

WrittenCounts append_object(std::string& out, std::string_view name, const ObjectMesh* mesh, const Drain& drain) {
    WrittenCounts counts;
    const auto line_done = [&] {
        if (drain && out.size() >= (std::size_t{1} << 20)) drain(out);
    };
    out += "*GEOMOBJECT {\n\t*NODE_NAME\t";
    out += quoted(name);
    out += '\n';
    if (mesh == nullptr) {
        out += "}\n";
        return counts;
    }
    counts.vertices = mesh->vertex_count;
    counts.faces = mesh->face_count;
    out += "\t*MESH {\n\t\t*MESH_NUMVERTEX ";
    add(out, mesh->vertex_count);
    out += "\n\t\t*MESH_NUMFACES ";
    add(out, mesh->face_count);
    out += "\n\t\t*MESH_VERTEX_LIST {\n";
    for (const auto& [n, v] : mesh->vertices) {
        out += "\t\t\t*MESH_VERTEX ";
        add(out, n);
        for (float c : {v.x, v.y, v.z}) out += '\t' + float_text(c);
        out += '\n';
        ++counts.vertex_entries;
        line_done();
    }
    out += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (const auto& [n, f] : mesh->faces) {
        out += "\t\t\t*MESH_FACE ";
        add(out, n);
        const std::pair<const char*, std::int32_t> fields[] = {{":\tA: ", f.a},  {"\tB: ", f.b},   {"\tC: ", f.c},
                                                               {"\tAB: ", f.ab}, {"\tBC: ", f.bc}, {"\tCA: ", f.ca}};
        for (const auto& [label, value] : fields) {
            out += label;
            add(out, value);
        }
        out += '\n';
        ++counts.face_entries;
        line_done();
    }
    out += "\t\t}\n";
    if (!mesh->texture_faces.empty()) {
        // Each value once, numbered in the order the faces first use it; the
        // bits are compared, so -0 and 0 stay apart as facetor keeps them.
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::int64_t> number_of;
        std::vector<TextureCorner> values;
        std::vector<std::int64_t> corners;
        corners.reserve(mesh->texture_faces.size() * 3);
        for (const auto& [n, f] : mesh->texture_faces) {
            for (const TextureCorner& c : f.corner) {
                const auto key = std::make_pair(std::bit_cast<std::uint32_t>(c.s), std::bit_cast<std::uint32_t>(c.t));
                const auto [it, added] = number_of.emplace(key, static_cast<std::int64_t>(values.size()));
                if (added) values.push_back(c);
                corners.push_back(it->second);
            }
        }
        counts.texture_vertices = static_cast<std::int64_t>(values.size());
        if (counts.texture_vertices > model::texture_table_size)
            counts.texture_vertices_beyond_table = counts.texture_vertices - model::texture_table_size;
        out += "\t\t*MESH_NUMTVERTEX ";
        add(out, counts.texture_vertices);
        out += "\n\t\t*MESH_TVERTLIST {\n";
        for (std::size_t i = 0; i < values.size(); ++i) {
            out += "\t\t\t*MESH_TVERT ";
            add(out, static_cast<std::int64_t>(i));
            out += '\t' + float_text(values[i].s) + '\t' + float_text(values[i].t) + "\t0\n";
            line_done();
        }
        out += "\t\t}\n\t\t*MESH_NUMTVFACES ";
        add(out, static_cast<std::int64_t>(mesh->texture_faces.size()));
        out += "\n\t\t*MESH_TFACELIST {\n";
        std::size_t k = 0;
        for (const auto& [n, f] : mesh->texture_faces) {
            out += "\t\t\t*MESH_TFACE ";
            add(out, n);
            bool beyond = false;
            for (int i = 0; i < 3; ++i, ++k) {
                out += '\t';
                add(out, corners[k]);
                beyond = beyond || corners[k] >= model::texture_table_size;
            }
            out += '\n';
            counts.texture_faces_beyond_table += beyond;
            line_done();
        }
        out += "\t\t}\n";
        counts.texture_faces = static_cast<std::int64_t>(mesh->texture_faces.size());
    }
    out += "\t}\n}\n";
    return counts;
}

std::string safe_name(std::string_view name) {
    std::string s;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_';
        const char kept = plain ? c : '_';
        // One '_' for a run of replaced bytes (a UTF-8 letter, a tab...), and
        // for a run of dots and replaced bytes ("/../" in a path-like name).
        const bool after_mark = !s.empty() && (s.back() == '_' || s.back() == '.');
        if ((kept == '_' || kept == '.') && after_mark) {
            s.back() = '_';
            continue;
        }
        s += kept;
        if (s.size() >= 64) break;
    }
    // No hidden file, no "." or "..", no trailing dot (Windows drops it).
    while (!s.empty() && (s.front() == '.' || s.front() == '_' || s.front() == '-')) s.erase(s.begin());
    while (!s.empty() && (s.back() == '.' || s.back() == '_')) s.pop_back();
    if (s.empty()) return "object";
    // Windows reserves these names, with any extension, in every folder.
    std::string stem = s.substr(0, s.find('.'));
    for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    static constexpr const char* devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    bool device = false;
    for (const char* d : devices) device = device || stem == d;
    if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9')
        device = true;
    if (device) s = "_" + s;
    return s;
}

std::string piece_file_name(std::size_t position, std::size_t count, std::string_view name) {
    std::string number = std::to_string(position);
    const std::size_t width = std::to_string(count).size();
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    return number + "-" + safe_name(name) + ".ase";
}

}  // namespace facetor::rewrite
