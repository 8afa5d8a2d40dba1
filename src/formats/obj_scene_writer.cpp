// SPDX-License-Identifier: MIT
// Wavefront OBJ of a whole asset, with its materials in an .mtl beside it.
//
// OBJ has no nodes: each object's mesh is written in world space
// (world_mesh.hpp: the node's world matrix, the inverse transpose for the
// normals, the file's winding kept), Y up unless told `z`.  Per
// object with a triangle, in node order:
//   o NAME
//   v x y z [r g b]   one per written vertex of the mesh (a file vertex
//                     with its normal, texture values and colour), with the
//                     colour where the file has colours
//   vt u v            one per written vertex, its first texture channel as
//                     the file has it (v up, as OBJ's is), where the file
//                     has texture coordinates
//   vn x y z          one per written vertex, where the file has normals
//                     (an object without texture coordinates or normals
//                     fills its place with lines its faces do not name:
//                     the three lists are as long as one another, below)
//   usemtl NAME       per primitive
//   s 1 | s off       before a face that changes it: off for a face whose
//                     three corners carry one normal (flat), else 1
//   f v/vt/vn ...     1-based, counted over the whole file
// Names: OBJ ends a name at the line's end and readers differ on the
// blanks inside one (Blender joins the words with one space, others keep
// them or stop at the first), so every byte below 0x21 and 0x7f becomes
// '_'; an empty name becomes "object" or "material"; a name already given
// gets "_2", "_3"... until it is unique.  Other bytes are kept as the file
// has them.
//
// The .mtl (the OBJ's name with ".mtl", named by mtllib) has one newmtl per
// asset material, and "no_material" (Kd 0.8 0.8 0.8, Blender's default grey)
// where a primitive has none but an earlier one has a material (OBJ's
// usemtl holds until the next); an asset with no material gets neither the
// .mtl nor usemtl.  Per material: Ka, Kd, Ks the ambient, diffuse and
// specular colours as written; Ns = 1000 shine^2 (shine is 3ds Max's
// glossiness, 0 to 1; Blender's MTL import takes roughness as
// 1 - sqrt(Ns / 1000), so the roughness is 1 - shine, as in our glTF);
// d = 1 - transparency; Ke the diffuse colour times the self-illumination
// where that is not 0; illum 2; and map_Kd with the found texture's path
// relative to the .mtl's folder (forward slashes; the file as it is, TGA
// and BMP included, which OBJ readers read), with -o and -s for the map's
// offset and tiling where they are not 0 and 1.  MTL has no rotation of a
// map: a turned map is written unturned, with a warning.  A texture not
// found gets no map_Kd (the material keeps its colour).
//
// Both files go through io::OutputFile.  The .mtl is committed first and
// the .obj last; when the .obj then fails, the .mtl is put back as it was
// (its old bytes, read before, written again; or removed where there was
// none), so that a failure of either leaves both files as they were unless
// that restoring write fails too (said in the error).
#include <bit>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/world_mesh.hpp"
#include "formats/writers.hpp"
#include "io/platform.hpp"
#include "text/number_format.hpp"

namespace facetor::formats::detail {
namespace {

// Names made safe and unique within one namespace of the file.
class Names {
public:
    std::string give(std::string_view raw, std::string_view fallback) {
        std::string name;
        for (const char c : raw) {
            const auto u = static_cast<unsigned char>(c);
            name += (u < 0x21 || u == 0x7f) ? '_' : c;
        }
        if (name.empty()) name = fallback;
        std::string unique = name;
        for (int n = 2; used_.count(unique) != 0; ++n) unique = name + "_" + std::to_string(n);
        used_.insert(unique);
        return unique;
    }

private:
    std::set<std::string> used_;
};

void put_floats(std::string& out, std::string_view key, std::initializer_list<float> values) {
    out += key;
    char buf[max_float_chars];
    for (const float v : values) {
        out += ' ';
        out.append(buf, put_float(buf, v));
    }
    out += '\n';
}

float unit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Paths are UTF-8 text everywhere in the programs; std::filesystem takes
// them as such only through char8_t (a plain string is the ANSI code page
// on Windows).
std::filesystem::path as_path(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }
std::string as_text(const std::filesystem::path& p) {
    const std::u8string s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

// The texture's path as the .mtl names it: relative to the .mtl's folder
// where one leads there, else absolute; forward slashes.
std::string texture_reference(const std::string& found, const std::string& mtl_path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path texture = fs::absolute(as_path(found), ec).lexically_normal();
    if (ec) return as_text(as_path(found));
    const fs::path folder = fs::absolute(as_path(mtl_path), ec).lexically_normal().parent_path();
    if (ec) return as_text(texture);
    const fs::path relative = texture.lexically_relative(folder);
    return as_text(relative.empty() ? texture : relative);
}

// Where the file name starts in `path` (after either separator).
std::size_t name_start(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The .mtl's path: the OBJ's with its extension (if any) replaced, or
// added to where that would give the OBJ's own name.
std::string mtl_path_of(const std::string& obj) {
    const std::size_t start = name_start(obj), dot = obj.rfind('.');
    const std::string stem = dot != std::string::npos && dot > start ? obj.substr(0, dot) : obj;
    return stem + ".mtl" == obj ? obj + ".mtl" : stem + ".mtl";
}

// Whether `a` and `b` name the same existing file.
bool same_file(const std::string& a, const std::string& b) {
    io::FileInfo x, y;
    if (io::query_file(a.c_str(), x) != io::no_cause || io::query_file(b.c_str(), y) != io::no_cause) return false;
    if (x.kind == io::FileKind::missing || y.kind == io::FileKind::missing) return false;
    return x.device == y.device && x.inode == y.inode && (x.device != 0 || x.inode != 0);
}

// A file's bytes before it is replaced, to put back: `existed` false when
// there was no regular file (nothing to put back but its absence).
struct Kept {
    bool existed = false;
    bool readable = false;
    std::string bytes;
};

Kept keep(const std::string& path) {
    Kept kept;
    io::FileInfo info;
    if (io::query_file(path.c_str(), info) != io::no_cause || info.kind != io::FileKind::regular) return kept;
    kept.existed = true;
    std::FILE* file = nullptr;
    if (io::open_for_reading(path.c_str(), file) != io::no_cause) return kept;
    char block[1 << 14];
    for (;;) {
        std::size_t got = 0;
        if (io::read_some(file, block, sizeof block, got) != io::no_cause) {
            std::fclose(file);
            return kept;
        }
        if (got == 0) break;
        kept.bytes.append(block, got);
    }
    std::fclose(file);
    kept.readable = true;
    return kept;
}

// Puts back what `kept` holds at `path`; false when it could not.
bool put_back(const std::string& path, const Kept& kept) {
    if (!kept.existed) {
        io::remove_file(path.c_str());
        return true;
    }
    if (!kept.readable) return false;
    io::OutputFile file;
    if (file.open(path.c_str()) != io::no_cause) return false;
    file.sink().write(kept.bytes);
    return file.commit() == io::no_cause;
}

std::string cannot_write(const std::string& path, io::Cause cause) {
    return path + ": cannot write it: " + io::describe(cause).c_str();
}

// The .mtl's text, and the names the OBJ uses for each material.
struct Library {
    std::string text;
    std::vector<std::string> names;  // per asset material
    std::string none;                // the name of "no material", empty when unused
    std::int64_t textures = 0;
};

Library library(const asset::Asset& asset, const std::vector<int>& nodes, const std::string& mtl_path,
                SceneResult& result) {
    Library lib;
    Names names;
    lib.names.reserve(asset.materials.size());
    for (const asset::Material& m : asset.materials) lib.names.push_back(names.give(m.name, "material"));
    // "No material" is needed where a primitive without one follows one with.
    bool seen_material = false, needs_none = false;
    for (const int n : nodes)
        for (const asset::Primitive& p :
             asset.meshes[static_cast<std::size_t>(asset.nodes[static_cast<std::size_t>(n)].mesh)].primitives) {
            if (p.indices.size() < 3) continue;
            const bool has = p.material >= 0 && static_cast<std::size_t>(p.material) < asset.materials.size();
            if (has) seen_material = true;
            else if (seen_material) needs_none = true;
        }
    if (asset.materials.empty()) return lib;
    lib.text = "# facetor-export: the materials of the OBJ beside it\n";
    for (std::size_t i = 0; i < asset.materials.size(); ++i) {
        const asset::Material& m = asset.materials[i];
        lib.text += "\nnewmtl " + lib.names[i] + "\n";
        put_floats(lib.text, "Ka", {m.ambient.x, m.ambient.y, m.ambient.z});
        put_floats(lib.text, "Kd", {m.diffuse.x, m.diffuse.y, m.diffuse.z});
        put_floats(lib.text, "Ks", {m.specular.x, m.specular.y, m.specular.z});
        const float shine = unit(m.shine);
        put_floats(lib.text, "Ns", {1000.0f * shine * shine});
        put_floats(lib.text, "d", {1.0f - unit(m.transparency)});
        if (m.self_illumination != 0) {
            const float s = unit(m.self_illumination);
            put_floats(lib.text, "Ke", {m.diffuse.x * s, m.diffuse.y * s, m.diffuse.z * s});
        }
        lib.text += "illum 2\n";
        if (!m.has_diffuse_map || m.diffuse_map.found.empty()) continue;
        const asset::Texture& t = m.diffuse_map;
        std::string line = "map_Kd";
        char buf[max_float_chars];
        const auto add = [&](float v) {
            line += ' ';
            line.append(buf, put_float(buf, v));
        };
        if (t.u_offset != 0 || t.v_offset != 0) {
            line += " -o";
            add(t.u_offset);
            add(t.v_offset);
            add(0);
        }
        if (t.u_tiling != 1 || t.v_tiling != 1) {
            line += " -s";
            add(t.u_tiling);
            add(t.v_tiling);
            add(1);
        }
        lib.text += line + " " + texture_reference(t.found, mtl_path) + "\n";
        ++lib.textures;
        if (t.angle != 0)
            result.warnings.push_back("material " + lib.names[i] + ": its map " + t.bitmap +
                                      " is turned, and MTL holds no turn of a map: written unturned");
    }
    if (needs_none) {
        lib.none = names.give("no_material", "material");
        lib.text += "\nnewmtl " + lib.none + "\nKd 0.8 0.8 0.8\nd 1\nillum 2\n";
    }
    return lib;
}

bool same_bits(const scene::Vec3& a, const scene::Vec3& b) {
    return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

char* put_index(char* p, std::uint64_t n) { return std::to_chars(p, p + 20, n).ptr; }

}  // namespace

SceneResult write_obj_scene(const asset::Asset& asset, const char* path, const SceneOptions& options) {
    SceneResult result;
    const std::string obj_path(path);
    const std::string mtl_path = mtl_path_of(obj_path);
    const bool y_up = turns_to_y_up(options.up, true);
    const std::vector<int> nodes = written_nodes(asset);
    Library lib = library(asset, nodes, mtl_path, result);
    const bool with_mtl = !lib.text.empty();

    if (with_mtl) {
        bool clash = !options.input.empty() && (same_file(mtl_path, options.input) || mtl_path == options.input);
        clash = clash || same_file(mtl_path, obj_path);
        for (const asset::Material& m : asset.materials)
            clash = clash || (!m.diffuse_map.found.empty() && same_file(mtl_path, m.diffuse_map.found));
        if (clash) {
            result.warnings.clear();
            result.error = mtl_path + ": cannot write the materials there: it is the input, the OBJ or a texture";
            return result;
        }
    }

    io::OutputFile mtl_file, obj_file;
    if (const io::Cause c = obj_file.open(path); c != io::no_cause) {
        result.warnings.clear();
        result.error = cannot_write(obj_path, c);
        return result;
    }
    if (with_mtl) {
        if (const io::Cause c = mtl_file.open(mtl_path.c_str()); c != io::no_cause) {
            result.warnings.clear();
            result.error = cannot_write(mtl_path, c);
            return result;  // the .obj's temporary goes with obj_file
        }
        mtl_file.expect(lib.text.size());
        mtl_file.sink().write(lib.text);
    }
    io::ByteSink& out = obj_file.sink();
    out.write("# facetor-export: the scene in world space, ");
    out.write(y_up ? "Y up\n" : "Z up\n");
    if (with_mtl) out.write("mtllib " + mtl_path.substr(name_start(mtl_path)) + "\n");

    // The v, vt and vn lists are as long as one another (one per written
    // vertex) because readers such as meshio take vt and vn as data of the
    // v of the same number and refuse lists that differ; so an object
    // without texture coordinates or normals, in a file where another has
    // them, fills its place with lines its faces do not name; and where
    // one object has colours every v has them (white for the others), as
    // such readers take a v of six numbers or of three for the whole file.
    bool any_texture = false, any_normals = false, any_colours = false;
    for (const int n : nodes) {
        const asset::Mesh& mesh = asset.meshes[static_cast<std::size_t>(asset.nodes[static_cast<std::size_t>(n)].mesh)];
        const std::size_t count = mesh.point.size();
        any_texture = any_texture || (!mesh.texcoords.empty() && mesh.texcoords[0].size() == count);
        any_normals = any_normals || (count > 0 && mesh.normals.size() == count);
        any_colours = any_colours || (count > 0 && mesh.colours.size() == count);
    }
    Names object_names;
    std::uint64_t base = 0;  // the vertices written before this object
    std::int64_t extra_channels = 0;
    std::string current_material;
    char line[512];
    for (const int n : nodes) {
        const asset::Node& node = asset.nodes[static_cast<std::size_t>(n)];
        const asset::Mesh& mesh = asset.meshes[static_cast<std::size_t>(node.mesh)];
        const Placement place(node, y_up);
        const std::size_t count = mesh.point.size();
        const bool coloured = mesh.colours.size() == count && count > 0;
        const bool textured = !mesh.texcoords.empty() && mesh.texcoords[0].size() == count;
        const bool normals = mesh.normals.size() == count && count > 0;
        if (mesh.texcoords.size() > 1) extra_channels += static_cast<std::int64_t>(mesh.texcoords.size() - 1);
        out.write("o " + object_names.give(node.name, "object") + "\n");
        ++result.nodes;
        ++result.meshes;

        for (std::size_t i = 0; i < count; ++i) {
            const Position p = place.point(mesh.points[mesh.point[i]]);
            char* q = line;
            *q++ = 'v';
            for (const float c : {p.x, p.y, p.z}) {
                *q++ = ' ';
                q = put_float(q, c);
            }
            if (any_colours) {
                const asset::Colour c = coloured ? mesh.colours[i] : asset::Colour{1, 1, 1};
                for (const float v : {c.r, c.g, c.b}) {
                    *q++ = ' ';
                    q = put_float(q, v);
                }
            }
            *q++ = '\n';
            out.print(std::string_view(line, static_cast<std::size_t>(q - line)));
        }
        for (std::size_t i = 0; i < count && any_texture; ++i) {
            const asset::TexCoord t = textured ? mesh.texcoords[0][i] : asset::TexCoord{};
            char* q = line;
            *q++ = 'v';
            *q++ = 't';
            *q++ = ' ';
            q = put_float(q, t.u);
            *q++ = ' ';
            q = put_float(q, t.v);
            *q++ = '\n';
            out.print(std::string_view(line, static_cast<std::size_t>(q - line)));
        }
        for (std::size_t i = 0; i < count && any_normals; ++i) {
            const Position d = normals ? place.normal(mesh.normals[i]) : Position{0, 0, 0};
            char* q = line;
            *q++ = 'v';
            *q++ = 'n';
            for (const float c : {d.x, d.y, d.z}) {
                *q++ = ' ';
                q = put_float(q, c);
            }
            *q++ = '\n';
            out.print(std::string_view(line, static_cast<std::size_t>(q - line)));
        }

        int smooth = -1;  // the s state written: -1 none yet, 0 off, 1 on
        for (const asset::Primitive& prim : mesh.primitives) {
            if (prim.indices.size() < 3) continue;
            const bool has = prim.material >= 0 && static_cast<std::size_t>(prim.material) < asset.materials.size();
            const std::string& material = has ? lib.names[static_cast<std::size_t>(prim.material)] : lib.none;
            if (!material.empty() && material != current_material) {
                out.write("usemtl " + material + "\n");
                current_material = material;
            }
            for (std::size_t i = 0; i + 2 < prim.indices.size(); i += 3) {
                const std::uint32_t c[3] = {prim.indices[i], prim.indices[i + 1], prim.indices[i + 2]};
                const bool flat = !normals || (same_bits(mesh.normals[c[0]], mesh.normals[c[1]]) &&
                                               same_bits(mesh.normals[c[0]], mesh.normals[c[2]]));
                if (smooth != (flat ? 0 : 1)) {
                    smooth = flat ? 0 : 1;
                    out.write(flat ? "s off\n" : "s 1\n");
                }
                char* q = line;
                *q++ = 'f';
                for (const std::uint32_t k : c) {
                    *q++ = ' ';
                    q = put_index(q, base + k + 1);
                    if (!textured && !normals) continue;
                    *q++ = '/';
                    if (textured) q = put_index(q, base + k + 1);
                    if (!normals) continue;
                    *q++ = '/';
                    q = put_index(q, base + k + 1);
                }
                *q++ = '\n';
                out.print(std::string_view(line, static_cast<std::size_t>(q - line)));
                ++result.triangles;
            }
        }
        base += count;
    }
    result.vertices = static_cast<std::int64_t>(base);
    result.materials = static_cast<std::int64_t>(asset.materials.size());
    result.textures = lib.textures;
    if (extra_channels > 0)
        result.warnings.push_back("OBJ holds one set of texture coordinates: " + std::to_string(extra_channels) +
                                  " mapping channel" + (extra_channels == 1 ? "" : "s") + " beyond the first left out");

    Kept old_mtl;
    if (with_mtl) {
        old_mtl = keep(mtl_path);
        if (const io::Cause c = mtl_file.commit(); c != io::no_cause) {
            result.warnings.clear();
            result.error = cannot_write(mtl_path, c);
            return result;  // the .obj's temporary goes with obj_file
        }
    }
    if (const io::Cause c = obj_file.commit(); c != io::no_cause) {
        result.warnings.clear();
        result.error = cannot_write(obj_path, c);
        if (with_mtl && !put_back(mtl_path, old_mtl))
            result.error += "; and " + mtl_path + " could not be put back as it was: it holds the new materials";
        return result;
    }
    if (with_mtl) result.files.push_back(mtl_path);
    result.verdict = result.warnings.empty() ? report::Verdict::complete : report::Verdict::lost;
    return result;
}

}  // namespace facetor::formats::detail
