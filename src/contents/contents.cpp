// SPDX-License-Identifier: MIT
#include "contents/contents.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "asset/asset.hpp"
#include "io/byte_source.hpp"
#include "io/platform.hpp"
#include "pictures/picture.hpp"
#include "report/report_output.hpp"
#include "scene/scene.hpp"

namespace facetor::contents {
namespace {

// Tells what an ASE file holds beside what the SMF keeps of it. check_file reads the bytes once,
// has the report made from them, then passes both to contents_of_text, which parses a scene,
// builds the asset and lets contents_of count them. The phrase and JSON functions turn the
// resulting Contents into output. Its read flag, set in contents_of alone, tells them whether
// there is anything to say: a failed read or parse leaves it false.
std::string count_of(std::int64_t n, const char* one, const char* many) {
    std::string digits = std::to_string(n);
    // Commas go in from the right, so the positions still to come do not shift: 1234567 becomes
    // 1234,567 at i = 7, then 1,234,567 at i = 4, and i = 1 ends the loop.
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
    return digits + " " + (n == 1 ? one : many);
}

// Lines whose first word is a *..._ANIMATION keyword.
std::int64_t animation_blocks(std::string_view bytes) {
    std::int64_t n = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        // A last line without a newline ends at the text's end; at then passes the size and the
        // loop stops.
        if (end == std::string_view::npos) end = bytes.size();
        std::size_t k = at;
        while (k < end && (bytes[k] == ' ' || bytes[k] == '\t')) ++k;
        // A brace ends the word too, so a keyword with "{" right behind it still counts, and "\r"
        // keeps CRLF files from hiding the suffix.
        std::size_t w = k;
        while (w < end && bytes[w] != ' ' && bytes[w] != '\t' && bytes[w] != '\r' && bytes[w] != '{') ++w;
        const std::string_view word = bytes.substr(k, w - k);
        // "_ANIMATION" is 10 characters and the star one more, so a size above 11 asks for at
        // least one character between them: "*TM_ANIMATION" counts, "*_ANIMATION" does not. The
        // match is case-sensitive.
        if (word.size() > 11 && word.front() == '*' && word.ends_with("_ANIMATION")) ++n;
        at = end + 1;
    }
    return n;
}

std::uint8_t channel(float v) {
    if (!(v > 0)) return 0;  // NaN too
    if (v >= 1) return 255;
    // Here v lies between 0 and 1, so the rounded product fits a byte: 0.5 gives 127.5, which
    // lround takes away from zero to 128.
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

// Packs alpha, red, green and blue from the top byte down, alpha always full: (1, 0.5, 0) gives
// 0xffff8000.
std::uint32_t colour_of(const scene::Vec3& c) {
    return 0xff000000u | (std::uint32_t{channel(c.x)} << 16) | (std::uint32_t{channel(c.y)} << 8) | channel(c.z);
}

// The diffuse colour of each face of the object the SMF holds, by face
// number, as the asset flattens materials: the submaterial of its
// *MESH_MTLID modulo their number, else the material itself.
std::vector<std::uint32_t> face_colours(const scene::Scene& scene, const report::FileReport& report) {
    std::vector<std::uint32_t> colours;
    // The first geometry node marked converted is taken as the object in the SMF. Without one,
    // without a valid material reference or without SMF faces, the result is empty rather than
    // filled with a default.
    const auto converted = std::find_if(scene.nodes.begin(), scene.nodes.end(), [](const scene::Node& n) {
        return n.kind == scene::NodeKind::geometry && n.reach == scene::Reach::converted;
    });
    if (converted == scene.nodes.end() || converted->material_ref < 0 ||
        static_cast<std::size_t>(converted->material_ref) >= scene.materials.size() || report.smf_faces <= 0)
        return colours;
    const scene::Material& m = scene.materials[static_cast<std::size_t>(converted->material_ref)];
    // A slot stays 0 when no face has its number. It cannot be mistaken for black, which colour_of
    // gives as 0xff000000.
    colours.assign(static_cast<std::size_t>(report.smf_faces), 0);
    for (const scene::Face& f : converted->mesh.faces) {
        const std::int32_t number = f.corners.number;
        // Face numbers index the result, so one outside the SMF's range must be skipped; of two
        // faces with the same number, the later sets the colour.
        if (number < 0 || number >= report.smf_faces) continue;
        std::uint32_t c = colour_of(m.diffuse);
        if (!m.submaterials.empty()) {
            const auto n = static_cast<std::int64_t>(m.submaterials.size());
            // The remainder of a negative id is negative in C++, so n is added and the remainder
            // taken again: with 3 submaterials, 7 gives 1 and -1 gives -1, then 2.
            const std::int64_t id = ((static_cast<std::int64_t>(f.material_id) % n) + n) % n;
            c = colour_of(m.submaterials[static_cast<std::size_t>(id)].diffuse);
        }
        colours[static_cast<std::size_t>(number)] = c;
    }
    return colours;
}

// The faces of the objects the SMF does not hold, whose corners name
// vertices their object gives.
std::vector<float> dropped_triangles(const scene::Scene& scene) {
    std::vector<float> out;
    for (const scene::Node& n : scene.nodes) {
        if (n.kind != scene::NodeKind::geometry || n.reach == scene::Reach::converted) continue;
        const auto& v = n.mesh.vertices;  // sorted by number
        // Binary search, which holds only while the vertices are sorted by number. Numbers may
        // have gaps, so the entry found is compared again, and a number the mesh lacks gives null.
        const auto vertex = [&v](std::int32_t number) -> const ase::VertexEntry* {
            const auto at = std::lower_bound(v.begin(), v.end(), number,
                                             [](const ase::VertexEntry& e, std::int32_t k) { return e.number < k; });
            return at != v.end() && at->number == number ? &*at : nullptr;
        };
        for (const scene::Face& f : n.mesh.faces) {
            // Nine floats make a triangle. The limit is tested before each face and covers all
            // objects together, so once it is reached the remaining nodes are left out as well.
            if (out.size() / 9 >= pictures::dropped_triangle_limit) return out;
            const ase::VertexEntry* c[3] = {vertex(f.corners.a), vertex(f.corners.b), vertex(f.corners.c)};
            // All three corners are resolved before anything is appended, so out stays a multiple
            // of nine floats.
            if (c[0] == nullptr || c[1] == nullptr || c[2] == nullptr) continue;
            for (const ase::VertexEntry* p : c) out.insert(out.end(), {p->x, p->y, p->z});
        }
    }
    return out;
}

// The folder part of a UTF-8 path, by its text ("." for none), so that a
// name outside the system's code page stays the same on Windows.
std::string folder_of(std::string_view path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    if (slash == std::string_view::npos) return ".";
    // A separator at the very start is kept, since cutting it off would leave an empty name for
    // the root: "/a.ase" gives "/", "maps/a.ase" gives "maps".
    return slash == 0 ? std::string(path.substr(0, 1)) : std::string(path.substr(0, slash));
}

bool read_all(const char* path, std::string& bytes) {
    std::FILE* f = nullptr;
    if (io::open_for_reading(path, f) != io::no_cause) return false;
    char chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    // fread returns 0 at the end and on an error alike, so the stream is asked which it was,
    // before fclose ends its life. After a failure, bytes may hold part of the file.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return !failed;
}

}  // namespace

Contents contents_of(const scene::Scene& scene, const asset::Asset& asset, const report::FileReport& report,
                     std::string_view bytes) {
    Contents c;
    c.read = true;
    for (const scene::Node& n : scene.nodes) {
        switch (n.kind) {
            case scene::NodeKind::geometry:
                ++c.objects;
                c.faces += static_cast<std::int64_t>(n.mesh.faces.size());
                // The flags add as 0 or 1, so these count objects, while faces above sums over
                // them.
                c.objects_with_faces += !n.mesh.faces.empty();
                c.objects_with_normals += !n.mesh.normals.empty() || !n.mesh.vertex_normals.empty();
                c.objects_with_colours += !n.mesh.colour_faces.empty();
                c.objects_with_texture += !n.mesh.texture_faces.empty();
                break;
            case scene::NodeKind::helper:
                ++c.helpers;
                break;
            case scene::NodeKind::camera:
                ++c.cameras;
                break;
            case scene::NodeKind::light:
                ++c.lights;
                break;
        }
    }
    c.groups = static_cast<std::int64_t>(scene.groups.size());
    c.materials = static_cast<std::int64_t>(scene.materials.size());
    for (const scene::Material& m : scene.materials) c.submaterials += static_cast<std::int64_t>(m.submaterials.size());
    std::set<std::string> seen;
    for (const asset::Material& m : asset.materials) {
        // Each bitmap name is listed once, by its exact spelling, from the first material that has
        // it. The map test comes first, so materials without a diffuse map put nothing in seen.
        if (!m.has_diffuse_map || !seen.insert(m.diffuse_map.bitmap).second) continue;
        c.textures.push_back({m.diffuse_map.bitmap, m.diffuse_map.found});
        ++(m.diffuse_map.found.empty() ? c.textures_missing : c.textures_found);
    }
    c.animation_blocks = animation_blocks(bytes);
    // -1 stands for no object in the SMF; kept_phrase and json_member test for a negative value.
    c.smf_object = report.smf_written ? report.faces_from : -1;
    // The index is checked before it is used. Texture counts as kept when at least one kept face
    // has it: 12 faces kept and 12 without texture give false, 11 without give true.
    if (c.smf_object >= 0 && static_cast<std::size_t>(c.smf_object) < report.objects.size())
        c.smf_texture = report.objects[static_cast<std::size_t>(c.smf_object)].taken[3] > 0 &&
                        report.faces_without_texture < report.faces_kept;
    c.face_colours = face_colours(scene, report);
    c.dropped = dropped_triangles(scene);
    return c;
}

CheckedFile check_file(const char* path, const std::vector<std::string>& texture_folders) {
    CheckedFile f;
    // Held on the heap, the Conversion keeps its address when the CheckedFile that owns it is
    // moved.
    f.run = std::make_unique<Conversion>();
    char discard[io::ByteSink::min_capacity];
    io::ByteSink log(-1, discard, sizeof discard);
    log.fail();  // facetor's log is not wanted here
    std::string bytes;
    if (!read_all(path, bytes)) {
        // The check's own reading says why.
        f.report = report::check_and_load(*f.run, path, log, f.loaded);
        f.contents.error = "cannot be read";
        return f;
    }
    io::ByteSource source;
    // The report and the contents are both made from these bytes, so they agree even if the file
    // changes on disk meanwhile. bytes must outlive the source opened on it.
    static_cast<void>(source.open_memory(bytes.data(), bytes.size()));
    f.report = report::check_and_load(*f.run, source, path, log, f.loaded);
    source.close();
    // Needs the finished report: the face colours and the SMF's object are taken from it.
    f.contents = contents_of_text(bytes, path, f.report, texture_folders);
    return f;
}

Contents contents_of_text(std::string_view bytes, const char* path, const report::FileReport& report,
                          const std::vector<std::string>& texture_folders) {
    Contents c;
    scene::Scene scene;
    asset::Asset asset;
    asset::BuildOptions options;
    // The path serves here to find textures beside the file; the text itself comes from bytes.
    options.input_folder = folder_of(path);
    options.texture_folders = texture_folders;
    // The asset is built only from a scene that was read. Either failure returns with read still
    // false and c.error passed to the step that failed.
    if (!scene::read_scene_text(bytes, {}, scene, c.error) || !asset::build_asset(scene, options, asset, c.error))
        return c;
    return contents_of(scene, asset, report, bytes);
}

std::vector<std::string> held_phrases(const Contents& c) {
    std::vector<std::string> held;
    // Objects and materials are named even when their count is 0, whereas the other node kinds
    // below appear only above 0.
    std::string nodes = count_of(c.objects, "object", "objects") + " (" +
                        count_of(c.objects_with_faces, "with faces", "with faces") + ", " +
                        count_of(c.faces, "face", "faces") + ")";
    for (const auto& [n, one, many] : {std::tuple{c.helpers, "helper", "helpers"}, {c.cameras, "camera", "cameras"},
                                       {c.lights, "light", "lights"}, {c.groups, "group", "groups"}})
        if (n > 0) nodes += ", " + count_of(n, one, many);
    held.push_back(nodes);
    std::string materials = count_of(c.materials, "material", "materials");
    if (c.submaterials > 0) materials += " (" + count_of(c.submaterials, "submaterial", "submaterials") + ")";
    held.push_back(materials);
    if (!c.textures.empty()) {
        std::string textures = "textures: " + std::to_string(c.textures_found) + " found, " +
                               std::to_string(c.textures_missing) + " missing";
        // Missing names are written as JSON strings, so quotes or control characters in a bitmap
        // name cannot break up the line.
        std::string missing;
        for (const Texture& t : c.textures)
            if (t.found.empty()) missing += (missing.empty() ? "" : ", ") + report::json_string(t.bitmap);
        if (!missing.empty()) textures += " (" + missing + ")";
        held.push_back(textures);
    } else {
        held.push_back("no textures");
    }
    held.push_back(c.objects_with_normals > 0 ? "normals in " + count_of(c.objects_with_normals, "object", "objects")
                                              : "no normals");
    held.push_back(c.objects_with_colours > 0 ? "colours in " + count_of(c.objects_with_colours, "object", "objects")
                                              : "no colours");
    held.push_back(c.animation_blocks > 0 ? "animation: " + count_of(c.animation_blocks, "block", "blocks")
                                          : "no animation");
    return held;
}

std::string kept_phrase(const report::FileReport& r, const Contents& c) {
    if (c.smf_object < 0) return "no object's faces";
    return report::describe_object(r, c.smf_object) + ": its faces" +
           (c.smf_texture ? " and texture values" : "") +
           "; not the materials, textures, normals, colours, names, places or animation";
}

// Contents that were not read give no text, so the caller's report stands alone. Otherwise there
// are two lines, each opening with the file's name, with the held phrases joined by "; ".
std::string text_lines(const report::FileReport& r, const Contents& c) {
    if (!c.read) return {};
    std::string held;
    for (const std::string& p : held_phrases(c)) held += (held.empty() ? "" : "; ") + p;
    return r.file + ": holds: " + held + "\n" + r.file + ": the SMF keeps: " + kept_phrase(r, c) + "\n";
}

// The text continues a JSON object the caller has open, hence the leading comma; it closes its own
// braces and leaves the outer one. Contents not read still give the member, as null.
std::string json_member(const report::FileReport& r, const Contents& c) {
    if (!c.read) return ",\n   \"scene\": null";
    std::string t = ",\n   \"scene\": {\"objects\": " + std::to_string(c.objects) +
                    ", \"objects_with_faces\": " + std::to_string(c.objects_with_faces) +
                    ", \"faces\": " + std::to_string(c.faces) + ", \"helpers\": " + std::to_string(c.helpers) +
                    ", \"cameras\": " + std::to_string(c.cameras) + ", \"lights\": " + std::to_string(c.lights) +
                    ", \"groups\": " + std::to_string(c.groups) + ", \"materials\": " + std::to_string(c.materials) +
                    ", \"submaterials\": " + std::to_string(c.submaterials) + ", \"textures\": [";
    // Textures keep the order of contents_of; one without a file has null for found, not an empty
    // string.
    for (std::size_t i = 0; i < c.textures.size(); ++i)
        t += std::string(i == 0 ? "" : ", ") + "{\"bitmap\": " + report::json_string(c.textures[i].bitmap) +
             ", \"found\": " + (c.textures[i].found.empty() ? "null" : report::json_string(c.textures[i].found)) + "}";
    t += "], \"objects_with_normals\": " + std::to_string(c.objects_with_normals) +
         ", \"objects_with_colours\": " + std::to_string(c.objects_with_colours) +
         ", \"objects_with_texture\": " + std::to_string(c.objects_with_texture) +
         ", \"animation_blocks\": " + std::to_string(c.animation_blocks) + ",\n    \"smf_keeps\": {\"object\": " +
         (c.smf_object < 0 ? std::string("null") : std::to_string(c.smf_object)) +
         ", \"texture\": " + (c.smf_texture ? "true" : "false") +
         ", \"materials\": false, \"normals\": false, \"colours\": false, \"names\": false, \"places\": false, "
         "\"animation\": false}}";
    static_cast<void>(r);
    return t;
}

}  // namespace facetor::contents
