// SPDX-License-Identifier: MIT
#include "rewrite/ase_text.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "model/mesh_model.hpp"

namespace facetor::rewrite {

using scene::TextureCorner;

namespace {

// A value of a header or name line: quoted, without quotes of its own, and
// short enough that its line stays one piece for facetor (254 bytes).
std::string quoted(std::string_view text) {
    // The cut at 200 bytes comes first and an inner '"' is swapped for one other byte, so the
    // result is at most 202 bytes, quotes included.
    std::string q = "\"";
    for (char c : text.substr(0, 200)) q += c == '"' ? '\'' : c;
    return q + '"';
}

void add(std::string& out, std::int64_t n) { out += std::to_string(n); }

}  // namespace

std::string float_text(float value) {
    // 1e39 lies beyond the largest float (about 3.4e38), so a reader that overflows to infinity
    // gets the infinity back with its sign.
    if (std::isinf(value)) return value < 0 ? "-1e39" : "1e39";
    if (std::isnan(value)) return "0";  // facetor's grammar reads no NaN, so none reaches here
    char text[32];
    // Without a precision argument to_chars gives the shortest text that reads back to the same
    // float, independent of the locale. It writes no terminating zero, so the string is built up
    // to `r.ptr`; 32 bytes are ample for a float in this form.
    const auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

void append_header(std::string& out, const Scene& scene) {
    out += "*3DSMAX_ASCIIEXPORT\t";
    // The version goes out without quotes, unlike the comment, but is held to the same 200 bytes;
    // an empty one becomes "200".
    out += scene.version.empty() ? std::string("200") : std::string(scene.version.substr(0, 200));
    out += "\n*COMMENT\t";
    out += quoted(scene.comment);
    out += '\n';
}

namespace {

// Puts a tab before each number, so a caller writes its keyword without a trailing separator.
void add_vec3(std::string& out, const scene::Vec3& v) {
    for (float c : {v.x, v.y, v.z}) out += '\t' + float_text(c);
}

// Adds no separator between `keyword` and `rest`: keywords that take a value are passed with their
// trailing space, as in "*BITMAP ", and flags such as *MATERIAL_TWOSIDED without one.
void add_line(std::string& out, std::string_view indent, std::string_view keyword, std::string_view rest) {
    out += indent;
    out += keyword;
    out += rest;
    out += '\n';
}

// Writes one material block and calls itself for the submaterials, one tab deeper at each level.
// `number` is whatever the caller counts by: the position in the material list at the top, the
// position within the parent below it.
void append_material(std::string& out, const scene::Material& m, const std::string& indent, const char* keyword,
                     std::size_t number) {
    out += indent + keyword + " " + std::to_string(number) + " {\n";
    const std::string in = indent + "\t";
    add_line(out, in, "*MATERIAL_NAME ", quoted(m.name));
    if (!m.material_class.empty()) add_line(out, in, "*MATERIAL_CLASS ", quoted(m.material_class));
    const std::pair<const char*, const scene::Vec3*> colours[] = {
        {"*MATERIAL_AMBIENT", &m.ambient}, {"*MATERIAL_DIFFUSE", &m.diffuse}, {"*MATERIAL_SPECULAR", &m.specular}};
    for (const auto& [k, v] : colours) {
        out += in + k;
        add_vec3(out, *v);
        out += '\n';
    }
    const std::pair<const char*, float> reals[] = {{"*MATERIAL_SHINE ", m.shine},
                                                   {"*MATERIAL_SHINESTRENGTH ", m.shine_strength},
                                                   {"*MATERIAL_TRANSPARENCY ", m.transparency},
                                                   {"*MATERIAL_SELFILLUM ", m.self_illumination}};
    for (const auto& [k, v] : reals) add_line(out, in, k, float_text(v));
    // A flag without a value: the presence of the line is the setting, so a one-sided material has
    // no such line.
    if (m.two_sided) add_line(out, in, "*MATERIAL_TWOSIDED", "");
    for (const scene::TextureMap& map : m.maps) {
        // The map's kind is part of the keyword itself and goes out unquoted, so it has to be text
        // that can stand in a keyword.
        out += in + "*MAP_" + map.kind + " {\n";
        const std::string mi = in + "\t";
        add_line(out, mi, "*MAP_NAME ", quoted(map.name));
        if (!map.map_class.empty()) add_line(out, mi, "*MAP_CLASS ", quoted(map.map_class));
        add_line(out, mi, "*MAP_AMOUNT ", float_text(map.amount));
        if (!map.bitmap.empty()) add_line(out, mi, "*BITMAP ", quoted(map.bitmap));
        const std::pair<const char*, float> uvw[] = {{"*UVW_U_OFFSET ", map.u_offset},
                                                     {"*UVW_V_OFFSET ", map.v_offset},
                                                     {"*UVW_U_TILING ", map.u_tiling},
                                                     {"*UVW_V_TILING ", map.v_tiling},
                                                     {"*UVW_ANGLE ", map.angle}};
        for (const auto& [k, v] : uvw) add_line(out, mi, k, float_text(v));
        out += in + "}\n";
    }
    if (!m.submaterials.empty()) {
        // The count goes before the blocks it counts, and both are left out for a material without
        // submaterials.
        add_line(out, in, "*NUMSUBMTLS ", std::to_string(m.submaterials.size()));
        for (std::size_t i = 0; i < m.submaterials.size(); ++i)
            append_material(out, m.submaterials[i], in, "*SUBMATERIAL", i);
    }
    out += indent + "}\n";
}

// Writes the rows and the decomposed parts side by side as the scene holds them; neither is
// computed from the other, so code that changes a transform must change both.
void append_transform(std::string& out, std::string_view name, const scene::NodeTransform& tm) {
    out += "\t*NODE_TM {\n";
    add_line(out, "\t\t", "*NODE_NAME ", quoted(name));
    static constexpr const char* rows[] = {"*TM_ROW0", "*TM_ROW1", "*TM_ROW2", "*TM_ROW3"};
    for (std::size_t r = 0; r < 4; ++r) {
        out += "\t\t";
        out += rows[r];
        add_vec3(out, tm.rows[r]);
        out += '\n';
    }
    const std::pair<const char*, const scene::Vec3*> vectors[] = {{"*TM_POS", &tm.position},
                                                                  {"*TM_ROTAXIS", &tm.rotation_axis},
                                                                  {"*TM_SCALE", &tm.scale},
                                                                  {"*TM_SCALEAXIS", &tm.scale_axis}};
    for (std::size_t i = 0; i < 4; ++i) {
        out += "\t\t";
        out += vectors[i].first;
        add_vec3(out, *vectors[i].second);
        out += '\n';
        // The rotation angle belongs straight after its axis, which is entry 1 of `vectors`;
        // reordering that array would move the angle away from *TM_ROTAXIS. The scale axis is the
        // last entry, so its angle can simply follow the loop.
        if (i == 1) add_line(out, "\t\t", "*TM_ROTANGLE ", float_text(tm.rotation_angle));
    }
    add_line(out, "\t\t", "*TM_SCALEAXISANG ", float_text(tm.scale_axis_angle));
    out += "\t}\n";
}

// A corner list (texture or colour faces) with its count line.
void append_corner_faces(std::string& out, const char* indent, const char* count, const char* list, const char* keyword,
                         const std::vector<scene::CornerFace>& faces) {
    // An empty list still gets a count line of 0 and an empty block. `count` and `keyword` must
    // bring their own trailing space, while `list` gets its space with the brace.
    out += indent;
    out += count;
    out += std::to_string(faces.size()) + "\n" + indent + list + " {\n";
    for (const scene::CornerFace& f : faces) {
        out += indent;
        out += "\t";
        out += keyword;
        add(out, f.number);
        for (std::int32_t c : f.corner) {
            out += '\t';
            add(out, c);
        }
        out += '\n';
    }
    out += indent;
    out += "}\n";
}

void append_texture_vertices(std::string& out, const char* indent, const std::vector<scene::TextureVertex>& list) {
    out += indent;
    out += "*MESH_NUMTVERTEX ";
    // The count is one past the last entry's number, not the number of entries: entries 0, 1 and 5
    // give 6. This relies on the highest number standing last. The number is widened to 64 bits
    // before the addition, so the largest 32-bit number does not overflow.
    add(out, list.empty() ? 0 : std::int64_t{list.back().number} + 1);
    out += "\n";
    out += indent;
    out += "*MESH_TVERTLIST {\n";
    for (const scene::TextureVertex& v : list) {
        out += indent;
        out += "\t*MESH_TVERT ";
        add(out, v.number);
        out += '\t' + float_text(v.u) + '\t' + float_text(v.v) + '\t' + float_text(v.w) + '\n';
    }
    out += indent;
    out += "}\n";
}

// " *MESH_SMOOTHING 1,3 *MESH_MTLID 2", or shorter where the face line
// would grow beyond one of facetor's pieces (254 bytes): it reads only the
// corners, but every line must stay one piece to be read as one line.
std::string face_extras(const scene::Face& f, std::size_t line_so_far) {
    // Bit k stands for smoothing group k + 1, so a mask of 5 (bits 0 and 2) gives "1,3". A face in
    // no group keeps the keyword with nothing after it.
    std::string groups;
    for (int k = 0; k < 32; ++k)
        if ((f.smoothing >> k) & 1u) {
            if (!groups.empty()) groups += ',';
            groups += std::to_string(k + 1);
        }
    std::string text = "\t*MESH_SMOOTHING " + groups + "\t*MESH_MTLID " + std::to_string(f.material_id);
    // The smoothing groups, the longer part, are given up first, then the material id too.
    // `line_so_far` does not include the line end, and the limit of 250 leaves room for it within
    // the 254 bytes.
    if (line_so_far + text.size() >= 250) text = "\t*MESH_MTLID " + std::to_string(f.material_id);
    if (line_so_far + text.size() >= 250) text.clear();
    return text;
}

}  // namespace

// Materials are numbered by their position in the vector, from 0. append_object writes a node's
// `material_ref` unchanged, so the caller has to pass materials in the order those references
// count by.
void append_material_list(std::string& out, const std::vector<scene::Material>& materials) {
    if (materials.empty()) return;
    out += "*MATERIAL_LIST {\n\t*MATERIAL_COUNT " + std::to_string(materials.size()) + "\n";
    for (std::size_t i = 0; i < materials.size(); ++i) append_material(out, materials[i], "\t", "*MATERIAL", i);
    out += "}\n";
}

// Appends to `out` without clearing it, so header, material list and objects can be built up in
// one string. Without `node` the object has its name, vertices, faces and texture lists; the
// transform, face extras, channels, colours, normals and material reference depend on it.
WrittenCounts append_object(std::string& out, std::string_view name, const scene::Mesh* mesh, const Drain& drain,
                            const scene::Node* node) {
    WrittenCounts counts;
    // Called after whole lines, so a drain does not receive half a line from here. The drain must
    // empty `out`; otherwise it would be called again at the next line with the same text. What is
    // left below 1,048,576 bytes at the end stays in `out` for the caller to write.
    const auto line_done = [&] {
        if (drain && out.size() >= (std::size_t{1} << 20)) drain(out);
    };
    out += "*GEOMOBJECT {\n\t*NODE_NAME\t";
    out += quoted(name);
    out += '\n';
    // A transform whose `line` is 0 is taken as absent and gets no block.
    if (node != nullptr && node->transform.line != 0) append_transform(out, name, node->transform);
    // An object without a mesh is closed here, with its material reference if it has one, and
    // returns counts that are all zero.
    if (mesh == nullptr) {
        if (node != nullptr && node->material_ref >= 0)
            add_line(out, "\t", "*MATERIAL_REF ", std::to_string(node->material_ref));
        out += "}\n";
        return counts;
    }
    // These are the counts the mesh announces, repeated as they are in the count lines;
    // `vertex_entries` and `face_entries` count the lines really written, and the two may differ.
    counts.vertices = mesh->vertex_count;
    counts.faces = mesh->face_count;
    out += "\t*MESH {\n\t\t*MESH_NUMVERTEX ";
    add(out, mesh->vertex_count);
    out += "\n\t\t*MESH_NUMFACES ";
    add(out, mesh->face_count);
    out += "\n\t\t*MESH_VERTEX_LIST {\n";
    for (const ase::VertexEntry& v : mesh->vertices) {
        out += "\t\t\t*MESH_VERTEX ";
        add(out, v.number);
        for (float c : {v.x, v.y, v.z}) out += '\t' + float_text(c);
        out += '\n';
        ++counts.vertex_entries;
        line_done();
    }
    out += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (const scene::Face& face : mesh->faces) {
        const ase::FaceEntry& f = face.corners;
        // Taken anew for every face because a drain after the previous line may have emptied
        // `out`. No drain happens within the line, so `out.size() - start` is the length of this
        // line so far.
        const std::size_t start = out.size();
        out += "\t\t\t*MESH_FACE ";
        add(out, f.number);
        // The first label begins with the colon that ends the face number, giving "*MESH_FACE 0:",
        // a tab, then "A: " and its vertex.
        const std::pair<const char*, std::int32_t> fields[] = {{":\tA: ", f.a},  {"\tB: ", f.b},   {"\tC: ", f.c},
                                                               {"\tAB: ", f.ab}, {"\tBC: ", f.bc}, {"\tCA: ", f.ca}};
        for (const auto& [label, value] : fields) {
            out += label;
            add(out, value);
        }
        if (node != nullptr) out += face_extras(face, out.size() - start);
        out += '\n';
        ++counts.face_entries;
        line_done();
    }
    out += "\t\t}\n";
    if (!mesh->texture_faces.empty()) {
        // Each value once, numbered in the order the faces first use it; the
        // bits are compared, so -0 and 0 stay apart as facetor keeps them.
        // Values facetor's table could not hold in the input come after
        // the table's end, where facetor leaves them out again.
        using Key = std::pair<std::uint32_t, std::uint32_t>;
        std::map<Key, std::int64_t> number_of, beyond_number_of;
        std::vector<TextureCorner> values, beyond_values;
        std::vector<std::int64_t> corners;
        corners.reserve(mesh->texture_faces.size() * 3);
        // A corner the input gives no value names a number no entry gives
        // here either: the first after the table's values, or (when they
        // fill the table) -1, outside it; either way facetor-check on the
        // file written says so, as it does on the input.
        constexpr std::int64_t missing = std::numeric_limits<std::int64_t>::min();
        // First pass: stores three entries per face in `corners`, in face order. Final numbers
        // cannot be given yet, because where the beyond-table values start depends on how many
        // table values all the faces use.
        for (const scene::TexturedFace& f : mesh->texture_faces) {
            for (int i = 0; i < 3; ++i) {
                if (f.missing[i]) {
                    // The sentinel keeps the place in `corners`, so that the pass writing the
                    // faces stays in step. Being the lowest 64-bit value, it cannot be mistaken
                    // for the small negatives that mark beyond-table values.
                    corners.push_back(missing);
                    continue;
                }
                const TextureCorner& c = f.corner[i];
                const Key key = std::make_pair(std::bit_cast<std::uint32_t>(c.s), std::bit_cast<std::uint32_t>(c.t));
                auto& numbers = f.beyond[i] ? beyond_number_of : number_of;
                auto& list = f.beyond[i] ? beyond_values : values;
                // For a pair seen before, emplace changes nothing and `it` points to the number
                // given at first use. For a new pair the number is the list's size before the
                // push, so number and index in the list agree.
                const auto [it, added] = numbers.emplace(key, static_cast<std::int64_t>(list.size()));
                if (added) list.push_back(c);
                // Beyond-table numbers are told apart by their sign until
                // the table's values are all numbered.
                corners.push_back(f.beyond[i] ? -1 - it->second : it->second);
            }
        }
        // With 3 table values, the beyond-table ones start at 4096. With 5000 table values they
        // start at 5000, since the table values themselves already run past the end and two values
        // must not share a number.
        const std::int64_t first_beyond =
            std::max<std::int64_t>(model::texture_table_size, static_cast<std::int64_t>(values.size()));
        // With 3 table values this is 3, a number without an entry, as the beyond-table ones start
        // at 4096 at the earliest.
        const std::int64_t missing_number = static_cast<std::int64_t>(values.size()) < model::texture_table_size
                                                ? static_cast<std::int64_t>(values.size())
                                                : -1;
        // Turns the provisional entries into final numbers. The sentinel has to be tested first
        // because it is negative too. With `first_beyond` at 4096, -1 becomes 4096 and -2 becomes
        // 4097; table values are already final.
        for (std::int64_t& c : corners) {
            if (c == missing) {
                c = missing_number;
            } else if (c < 0) {
                c = first_beyond + (-1 - c);
            }
        }
        // One past the highest number used, which is more than the number of entries when there is
        // a gap: 3 table values and 2 beyond give 4098, though five entries are written.
        const std::int64_t numbered = beyond_values.empty()
                                          ? static_cast<std::int64_t>(values.size())
                                          : first_beyond + static_cast<std::int64_t>(beyond_values.size());
        counts.texture_vertices = static_cast<std::int64_t>(values.size() + beyond_values.size());
        // Adds the table values that did not fit to those already beyond: 5000 and 2 give 904 + 2
        // = 906.
        counts.texture_vertices_beyond_table =
            std::max<std::int64_t>(0, static_cast<std::int64_t>(values.size()) - model::texture_table_size) +
            static_cast<std::int64_t>(beyond_values.size());
        out += "\t\t*MESH_NUMTVERTEX ";
        add(out, numbered);
        out += "\n\t\t*MESH_TVERTLIST {\n";
        // A corner has two coordinates here, so the third is written as 0.
        const auto write_value = [&](std::int64_t n, const TextureCorner& v) {
            out += "\t\t\t*MESH_TVERT ";
            add(out, n);
            out += '\t' + float_text(v.s) + '\t' + float_text(v.t) + "\t0\n";
            line_done();
        };
        // Both loops must number as the corners were numbered above: table values by their index,
        // beyond-table values by their index from `first_beyond`.
        for (std::size_t i = 0; i < values.size(); ++i) write_value(static_cast<std::int64_t>(i), values[i]);
        for (std::size_t i = 0; i < beyond_values.size(); ++i)
            write_value(first_beyond + static_cast<std::int64_t>(i), beyond_values[i]);
        out += "\t\t}\n\t\t*MESH_NUMTVFACES ";
        add(out, static_cast<std::int64_t>(mesh->texture_faces.size()));
        out += "\n\t\t*MESH_TFACELIST {\n";
        // Runs on across the faces, three steps for each, so this loop must visit them in the same
        // order as the pass that filled `corners`.
        std::size_t k = 0;
        for (const scene::TexturedFace& f : mesh->texture_faces) {
            out += "\t\t\t*MESH_TFACE ";
            add(out, f.number);
            bool beyond = false;
            for (int i = 0; i < 3; ++i, ++k) {
                out += '\t';
                add(out, corners[k]);
                // Judged by the final number, so a table value pushed past the end by its
                // neighbours counts as well, while a missing corner does not. The face is counted
                // once, however many of its corners are beyond.
                beyond = beyond || corners[k] >= model::texture_table_size;
            }
            out += '\n';
            counts.texture_faces_beyond_table += beyond;
            line_done();
        }
        out += "\t\t}\n";
        counts.texture_faces = static_cast<std::int64_t>(mesh->texture_faces.size());
    }
    if (node != nullptr) {
        for (const scene::MappingChannel& c : mesh->channels) {
            // Unlike the main texture list above, a channel keeps the numbering it came with: its
            // vertices and faces are written as stored, without merging equal values.
            out += "\t\t*MESH_MAPPINGCHANNEL " + std::to_string(c.channel) + " {\n";
            append_texture_vertices(out, "\t\t\t", c.vertices);
            append_corner_faces(out, "\t\t\t", "*MESH_NUMTVFACES ", "*MESH_TFACELIST", "*MESH_TFACE ", c.faces);
            out += "\t\t}\n";
            line_done();
        }
        // One non-empty list is enough for both to be written, the other then as an empty block
        // with a count of 0, so that a reader finds the pair together.
        if (!mesh->colour_vertices.empty() || !mesh->colour_faces.empty()) {
            out += "\t\t*MESH_NUMCVERTEX ";
            // One past the last entry's number, by the same rule as in append_texture_vertices.
            add(out, mesh->colour_vertices.empty() ? 0 : std::int64_t{mesh->colour_vertices.back().number} + 1);
            out += "\n\t\t*MESH_CVERTLIST {\n";
            for (const scene::ColourVertex& v : mesh->colour_vertices) {
                out += "\t\t\t*MESH_VERTCOL ";
                add(out, v.number);
                for (float c : {v.r, v.g, v.b}) out += '\t' + float_text(c);
                out += '\n';
                line_done();
            }
            out += "\t\t}\n";
            append_corner_faces(out, "\t\t", "*MESH_NUMCVFACES ", "*MESH_CFACELIST", "*MESH_CFACE ",
                                mesh->colour_faces);
        }
        if (!mesh->normals.empty() || !mesh->vertex_normals.empty()) {
            out += "\t\t*MESH_NORMALS {\n";
            // The vertex normals of a face directly follow its *MESH_FACENORMAL line, because that
            // position is what ties them to the face; `corners` says how many of them the face
            // has.
            for (const scene::FaceNormals& n : mesh->normals) {
                out += "\t\t\t*MESH_FACENORMAL ";
                add(out, n.face);
                add_vec3(out, n.normal);
                out += '\n';
                for (int i = 0; i < n.corners; ++i) {
                    out += "\t\t\t\t*MESH_VERTEXNORMAL ";
                    add(out, n.vertex[i]);
                    add_vec3(out, n.corner[i]);
                    out += '\n';
                }
                line_done();
            }
            // Normals held by vertex alone, without a face, come after the faces' own and one tab
            // further out.
            for (const scene::VertexNormal& n : mesh->vertex_normals) {
                out += "\t\t\t*MESH_VERTEXNORMAL ";
                add(out, n.vertex);
                add_vec3(out, n.normal);
                out += '\n';
                line_done();
            }
            out += "\t\t}\n";
        }
    }
    out += "\t}\n";
    // A negative reference means no material, so no line is written; 0 is a valid reference.
    if (node != nullptr && node->material_ref >= 0)
        add_line(out, "\t", "*MATERIAL_REF ", std::to_string(node->material_ref));
    out += "}\n";
    return counts;
}

// Works byte by byte in three steps: replace and merge, trim both ends, then guard against
// reserved names. The trimming must follow the length cut, which can leave a dot or '_' at the
// end.
std::string safe_name(std::string_view name) {
    std::string s;
    for (char c : name) {
        // The ranges are spelled out instead of using isalnum, whose answer depends on the locale
        // and which may not be given a negative char. Bytes of a multi-byte UTF-8 letter match
        // none of them.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_';
        const char kept = plain ? c : '_';
        // One '_' for a run of replaced bytes (a UTF-8 letter, a tab...), and
        // for a run of dots and replaced bytes ("/../" in a path-like name).
        const bool after_mark = !s.empty() && (s.back() == '_' || s.back() == '.');
        // Merging turns the mark already kept into '_': "a/../b" and "a..b" both become "a_b",
        // while the single dot in "a.b" stays. A '_' of the name's own merges in the same way.
        if ((kept == '_' || kept == '.') && after_mark) {
            s.back() = '_';
            continue;
        }
        s += kept;
        // What is kept is plain ASCII, so stopping at 64 bytes cannot split a character.
        if (s.size() >= 64) break;
    }
    // No hidden file, no "." or "..", no trailing dot (Windows drops it).
    while (!s.empty() && (s.front() == '.' || s.front() == '_' || s.front() == '-')) s.erase(s.begin());
    while (!s.empty() && (s.back() == '.' || s.back() == '_')) s.pop_back();
    // Reached by an empty name and by one made of marks alone, such as "///", which shrinks to "_"
    // and is then trimmed away.
    if (s.empty()) return "object";
    // Windows reserves these names, with any extension, in every folder.
    std::string stem = s.substr(0, s.find('.'));
    // The comparison ignores case as Windows does, but works on a copy, so the name keeps its own
    // letters: "com1.x" has the stem "COM1" and becomes "_com1.x".
    for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    static constexpr const char* devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    bool device = false;
    for (const char* d : devices) device = device || stem == d;
    // The length test must come first, since it makes `stem[3]` a valid index; it also lets longer
    // names such as "COM10" through unchanged.
    if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9')
        device = true;
    if (device) s = "_" + s;
    return s;
}

// Position 7 of 120 with the name "Box01" gives "007-Box01.ase", so sorting by name keeps the
// order of the objects. The position also keeps pieces apart whose names are equal or become equal
// in safe_name.
std::string piece_file_name(std::size_t position, std::size_t count, std::string_view name) {
    std::string number = std::to_string(position);
    const std::size_t width = std::to_string(count).size();
    // The test also protects the unsigned subtraction: a position with more digits than `count` is
    // left as it is.
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    return number + "-" + safe_name(name) + ".ase";
}

}  // namespace facetor::rewrite
